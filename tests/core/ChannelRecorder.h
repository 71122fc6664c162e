/*
 * Plays the channel's client in tests: calls made on the server's side are stored under one mutex
 * and then wake any waiter. The test thread reads copies through the getters, or blocks in a
 * waitFor method until enough calls have come. Waiting is needed for a request that gets no reply,
 * such as the one for the start page.
 */
#pragma once
// A channel client that records what reaches it, and lets a test wait for it.
#include "core/CommandChannel.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tdv::test {

class ChannelRecorder : public core::ChannelClient {
public:
    void handleTicket(std::string& ticket) override {
        std::lock_guard<std::mutex> g(m_);
        // Thrown before the push, so a refused ticket is neither recorded nor announced; the guard
        // frees the mutex on the way out.
        if (throwOnTicket_) throw std::runtime_error("bad ticket");
        tickets_.push_back(ticket);
        changed_.notify_all();
    }
    void startStartPage() override {
        std::lock_guard<std::mutex> g(m_);
        ++startPages_;
        changed_.notify_all();
    }
    void appendHistory(const std::string& text) override {
        std::lock_guard<std::mutex> g(m_);
        history_.push_back(text);
        changed_.notify_all();
    }

    void throwOnTicket(bool on) {
        std::lock_guard<std::mutex> g(m_);
        throwOnTicket_ = on;
    }
    std::vector<std::string> tickets() const {
        std::lock_guard<std::mutex> g(m_);
        return tickets_;
    }
    std::vector<std::string> history() const {
        std::lock_guard<std::mutex> g(m_);
        return history_;
    }
    int startPages() const {
        std::lock_guard<std::mutex> g(m_);
        return startPages_;
    }
    // Waits for the nth start-page request; the bound only guards against a hang.
    bool waitForStartPages(int n) {
        std::unique_lock<std::mutex> lock(m_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return startPages_ >= n; });
    }
    // The condition is tested before waiting, so tickets that came earlier count; false means 20
    // seconds passed without enough.
    bool waitForTickets(std::size_t n) {
        std::unique_lock<std::mutex> lock(m_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return tickets_.size() >= n; });
    }
    bool waitForHistory(std::size_t n) {
        std::unique_lock<std::mutex> lock(m_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return history_.size() >= n; });
    }

private:
    mutable std::mutex m_;
    std::condition_variable changed_;
    std::vector<std::string> tickets_;
    std::vector<std::string> history_;
    int startPages_ = 0;
    bool throwOnTicket_ = false;
};

// Every byte value, NULs and 0xFF included, over `length` bytes.
inline std::string binaryTicket(std::size_t length) {
    // 37 is odd, so 256 positions in a row give 256 different bytes: position 0 gives 0xFF, 1
    // gives 36, and the first NUL comes at 173. A length of 256 or more holds every value.
    std::string s(length, '\0');
    for (std::size_t i = 0; i < length; ++i) s[i] = static_cast<char>((i * 37 + 255) & 0xFF);
    return s;
}

}  // namespace tdv::test

#pragma once
// A clock that only moves when the test says so. advance() runs every sleep and timed
// wait that falls due at once, so tests of retries, time-outs and periodic work never
// sleep. waitForWaiters() lets a test hold until its worker threads have reached their
// sleeps before it advances, which makes the interleaving deterministic.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "platform/Clock.h"

namespace tdv::test {

class ManualClock final : public platform::Clock {
public:
    explicit ManualClock(std::uint64_t start = 1000000) : now_(start) {}

    std::uint64_t tickCount() override {
        std::lock_guard<std::mutex> g(mutex_);
        return now_;
    }

    bool sleepMs(std::uint64_t ms) override {
        waitFor([] { return false; }, ms);
        std::lock_guard<std::mutex> g(mutex_);
        return !stop_;
    }

    bool waitFor(const std::function<bool()>& ready, std::uint64_t ms) override {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::uint64_t deadline = ms == UINT64_MAX ? UINT64_MAX : now_ + ms;
        bool isReady = false;
        ++waiters_;
        totalWaits_++;
        const auto entry = deadlines_.insert(deadline);
        changed_.notify_all();
        cond_.wait(lock, [&] {
            if (stop_) return true;
            isReady = ready();
            return isReady || now_ >= deadline;
        });
        deadlines_.erase(entry);
        --waiters_;
        changed_.notify_all();
        return isReady;
    }

    void notify() override {
        { std::lock_guard<std::mutex> g(mutex_); }
        cond_.notify_all();
    }

    // Socket time-outs are real; tests that reach one choose how long it lasts.
    std::uint64_t realMs(std::uint64_t ms) override {
        if (ms == 0) return 0;
        std::lock_guard<std::mutex> g(mutex_);
        return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(static_cast<double>(ms) * socketScale_));
    }
    void setSocketScale(double scale) {
        std::lock_guard<std::mutex> g(mutex_);
        socketScale_ = scale;
    }

    void requestStop() override {
        {
            std::lock_guard<std::mutex> g(mutex_);
            stop_ = true;
        }
        cond_.notify_all();
    }
    bool stopRequested() override {
        std::lock_guard<std::mutex> g(mutex_);
        return stop_;
    }
    void clearStop() override {
        std::lock_guard<std::mutex> g(mutex_);
        stop_ = false;
    }

    // Moves time on and releases every sleep and wait that is now due.
    void advance(std::uint64_t ms) {
        {
            std::lock_guard<std::mutex> g(mutex_);
            now_ += ms;
        }
        cond_.notify_all();
    }

    // Moves time on to the earliest deadline a thread waits for. False when no thread
    // waits with a deadline.
    bool advanceToNextDeadline() {
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (deadlines_.empty() || *deadlines_.begin() == UINT64_MAX) return false;
            now_ = std::max(now_, *deadlines_.begin());
        }
        cond_.notify_all();
        return true;
    }

    // Lets time run as fast as the threads allow until done() holds: whenever a thread
    // waits on the clock, time jumps to the earliest deadline. The bound (real time) only
    // guards against a hung test.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return done();
            if (!advanceToNextDeadline()) {
                // Nothing waits on the clock: a thread is busy (a request, a scan). Wait
                // for one to start a wait, briefly, then look again.
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait_for(lock, std::chrono::milliseconds(2));
            } else {
                std::this_thread::yield();
            }
        }
        return true;
    }

    // Blocks until at least n threads are sleeping or waiting on this clock. The bound
    // is only a guard against a hung test, never part of what is measured.
    bool waitForWaiters(std::size_t n, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return waiters_ >= n; });
    }
    // Blocks until the count of waits ever begun reaches n (a wait that began and ended
    // at once still counts).
    bool waitForTotalWaits(std::size_t n, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return totalWaits_ >= n; });
    }
    std::size_t waiters() {
        std::lock_guard<std::mutex> g(mutex_);
        return waiters_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    std::condition_variable changed_;
    std::uint64_t now_;
    std::multiset<std::uint64_t> deadlines_;
    std::size_t waiters_ = 0;
    std::size_t totalWaits_ = 0;
    double socketScale_ = 1.0;
    bool stop_ = false;
};

}  // namespace tdv::test

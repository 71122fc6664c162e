#pragma once
// One transfer seen from the admission side: a record with its observer, the engine's end
// of a loopback connection, and the scripted peer's end. Plus a peer that answers offers
// from a script and a shared log of what the peers saw, in order.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Loopback.h"
#include "RecordingObserver.h"
#include "transfer/protocol/WireFields.h"
#include "transfer/protocol/PeerConnection.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::test {

// Bounded guard: another thread brings the state about. The bound only keeps a broken
// build from hanging; nothing is timed.
template <typename Pred>
bool eventually(Pred pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

// Lines in the order they happened, with a bounded wait for one to appear.
class EventLog {
public:
    void add(const std::string& line) {
        {
            std::lock_guard<std::mutex> g(mutex_);
            lines_.push_back(line);
        }
        changed_.notify_all();
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> g(mutex_);
        return lines_;
    }
    // Lines that end with the suffix.
    std::vector<std::string> matching(const std::string& suffix) {
        std::vector<std::string> out;
        for (const auto& l : lines())
            if (l.size() >= suffix.size() && l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0)
                out.push_back(l);
        return out;
    }
    // The bound only guards against a hung test.
    bool waitFor(const std::function<bool(const std::vector<std::string>&)>& ready) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return ready(lines_); });
    }
    bool waitForCount(const std::string& line, std::size_t n) {
        return waitFor([&](const std::vector<std::string>& ls) {
            std::size_t c = 0;
            for (const auto& l : ls) c += l == line;
            return c >= n;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

struct PeerEnd {
    PeerEnd(platform::Clock& clock, const std::string& peerUserId, bool upload = true) {
        auto pair = makeLoopbackPair();
        far = std::move(pair.far);
        socket = std::make_unique<transfer::PeerConnection>(std::move(pair.near), clock);
        song = upload ? transfer::TransferRecord::forIncomingRequest("/shared/" + peerUserId + ".mp3", 1000)
                      : transfer::TransferRecord::forNapster();
        song->setPeerUserId(peerUserId);
        song->addObserver(&observer);
        socket->attachSong(song);
    }
    ~PeerEnd() { socket.reset(); }
    RecordingObserver observer;
    transfer::TransferRef song;
    std::unique_ptr<transfer::PeerConnection> socket;
    platform::TcpSocket far;
};

// A downloading peer as the uploading side sees it: reads offers and queue texts, answers
// each offer with the next scripted answer ("" holds the answer back and says nothing).
class ScriptedReceiver {
public:
    ScriptedReceiver(std::string name, platform::TcpSocket& far, std::vector<std::string> answers, EventLog& log)
        : name_(std::move(name)), far_(far), answers_(answers.begin(), answers.end()), log_(log),
          thread_([this] { run(); }) {}
    ~ScriptedReceiver() {
        far_.shutdown();
        thread_.join();
    }

private:
    void run() {
        for (;;) {
            std::string head = readRaw(far_, 5);
            if (head.empty()) return;
            if (head == "Begin") {
                const std::string answer = answers_.empty() ? "" : answers_.front();
                if (!answers_.empty()) answers_.pop_front();
                log_.add(name_ + ":Begin");
                if (answer.empty()) continue;  // silent: the offerer has to give up by itself
                // Logged before it is sent: once the offerer has acted on an answer, the
                // answer is in the log, and the log holds the answers in the order given.
                log_.add(name_ + ":" + answer);
                if (!far_.sendAll(answer)) return;
                continue;
            }
            const std::string text = readRaw(far_, static_cast<std::size_t>(transfer::decodeField(head.data(), 5)));
            log_.add(name_ + ":" + text);
        }
    }

    std::string name_;
    platform::TcpSocket& far_;
    std::deque<std::string> answers_;
    EventLog& log_;
    std::thread thread_;
};

}  // namespace tdv::test

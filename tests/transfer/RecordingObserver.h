/*
 * Turns each observer callback into one line of text and appends it to a list, so a test can check
 * which events came and in what order. Every callback goes through add, which takes the mutex that
 * the query methods also take, so one thread may query while another is still notifying. Callbacks
 * that end a transfer also raise a separate counter.
 */
#pragma once
// An observer that writes down every event it hears, in order, as "name" or "name:text".
#include <mutex>
#include <string>
#include <vector>

#include "transfer/records/TransferRef.h"
#include "transfer/records/TransferObserver.h"

namespace tdv::test {

class RecordingObserver : public transfer::TransferObserver {
public:
    // Returns a copy made under the lock, so a caller can walk it while further events arrive.
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> g(mutex_);
        return events_;
    }
    // Events whose name is one of the terminal ones.
    int terminalCount() const {
        std::lock_guard<std::mutex> g(mutex_);
        return terminals_;
    }
    // Matches the whole recorded line, text included: after statusText with "Queued",
    // has("status:Queued") is true but has("status") is false.
    bool has(const std::string& event) const {
        std::lock_guard<std::mutex> g(mutex_);
        for (const auto& e : events_)
            if (e == event) return true;
        return false;
    }
    std::size_t count(const std::string& event) const {
        std::lock_guard<std::mutex> g(mutex_);
        std::size_t n = 0;
        for (const auto& e : events_) n += e == event;
        return n;
    }
    // An empty string means nothing has been recorded yet.
    std::string last() const {
        std::lock_guard<std::mutex> g(mutex_);
        return events_.empty() ? std::string() : events_.back();
    }

    void transferStarted(transfer::TransferRecord&) override { add("transferStarted"); }
    void transferRetrying(transfer::TransferRecord&) override { add("transferRetrying"); }
    void connectFailed(transfer::TransferRecord&) override { add("connectFailed", true); }
    void statusText(transfer::TransferRecord&, const std::string& t) override { add("status:" + t); }
    void handshakeFailed(transfer::TransferRecord&) override { add("handshakeFailed", true); }
    void rateText(transfer::TransferRecord&, const std::string& t) override { add("rate:" + t); }
    void timeLeftText(transfer::TransferRecord&, const std::string& t) override { add("timeLeft:" + t); }
    void completed(transfer::TransferRecord&, const std::string& t) override { add("completed:" + t, true); }
    void cancelled(transfer::TransferRecord&) override { add("cancelled", true); }
    void progressText(transfer::TransferRecord&, const std::string& t) override { add("progress:" + t); }
    void interrupted(transfer::TransferRecord&, const std::string& t) override { add("interrupted:" + t, true); }
    void percentText(transfer::TransferRecord&, const std::string& t) override { add("percent:" + t); }
    void fileNameText(transfer::TransferRecord&, const std::string& t) override { add("fileName:" + t); }
    void fileError(transfer::TransferRecord&, const std::string& p) override { add("fileError:" + p, true); }
    // A mismatch alters the recorded line, so has("peerName:bob") fails when the record does not
    // yet return "bob" from peerName().
    void peerNameText(transfer::TransferRecord& s, const std::string& t) override {
        // The record stores the name before it notifies.
        add("peerName:" + t + (s.peerName() == t ? "" : " (not stored)"));
    }

private:
    // The line and the terminal count change under one lock, so no query sees a terminal event
    // listed but not counted.
    void add(std::string e, bool terminal = false) {
        std::lock_guard<std::mutex> g(mutex_);
        events_.push_back(std::move(e));
        if (terminal) ++terminals_;
    }

    // Mutable because the const queries lock it too.
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    int terminals_ = 0;
};

// A test's hold on a record.
using SongRef = transfer::TransferRef;

}  // namespace tdv::test

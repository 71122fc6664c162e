#pragma once
// A receive loop for the Napster download tests: it reads the file body into memory and
// ends the record the way the real loop does in Napster mode, where a connection lost
// after 95 percent of the file counts as a completed download.
#include "transfer/TransferSeams.h"
#include "transfer/records/TransferTexts.h"
#include "transfer/protocol/PeerConnection.h"
#include "transfer/records/TransferRecord.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace tdv::napster::test {

class BufferReceiver : public transfer::FileReceiver {
public:
    struct Call {
        std::string name;
        std::int64_t total = 0, offset = 0;
        bool napsterMode = false;
        const transfer::TransferRecord* song = nullptr;
        std::string bytes;
    };

    void receiveFile(transfer::PeerConnection& socket, const std::string& name, std::int64_t total, std::int64_t offset,
                     bool napsterMode) override {
        transfer::TransferRecord& song = *socket.song();
        song.peerNameText(transfer::VisitorName);
        Call call{name, total, offset, napsterMode, &song, {}};
        const auto remaining = static_cast<std::size_t>(total - offset);
        char block[2048];
        while (call.bytes.size() < remaining) {
            const std::size_t want = std::min(sizeof block, remaining - call.bytes.size());
            const std::size_t got = socket.receiveExact(block, want);
            call.bytes.append(block, got);
            if (got < want) break;
        }
        const std::int64_t done = offset + static_cast<std::int64_t>(call.bytes.size());
        const std::int64_t percent = total > 0 ? (done * 100 + total / 2) / total : 100;
        if (call.bytes.size() == remaining || (napsterMode && percent >= 95))
            song.completed(transfer::withText(transfer::CompletedDownloadFrom, song.peerName()));
        else
            song.interrupted(transfer::withText(transfer::LostWhileDownloadingFrom, song.peerName()));
        std::lock_guard<std::mutex> g(mutex_);
        calls_.push_back(std::move(call));
        changed_.notify_all();
    }

    std::vector<Call> calls() const {
        std::lock_guard<std::mutex> g(mutex_);
        return calls_;
    }
    // The bound only guards against a hung test.
    bool waitForCalls(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return calls_.size() >= n; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
};

}  // namespace tdv::napster::test

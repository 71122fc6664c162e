#pragma once
// Downloads from Napster users: one thread per download asks the server for the file,
// then fetches it from the user directly or, when the user cannot accept connections, by
// push through the server; the file body goes to the receive loop in its Napster mode.
// A download that fails to start waits in the retry list; every RetryPeriodMs the retry
// thread searches for it again and starts it anew when a user still offers the file.
//
// Locks: the retry-list lock is taken before napsterLock, never the other way round. A
// download holds napsterLock only from taking the cached result to reading the
// acknowledgement, and for the one send of a push request: the dialogue with the user,
// who may stop talking, runs without it.
//
// The Napster object must outlive this one.
#include "core/SessionValues.h"
#include "napster/DownloadAck.h"
#include "napster/Napster.h"
#include "napster/PushListener.h"
#include "platform/Clock.h"
#include "transfer/protocol/ConnectionThreads.h"
#include "transfer/records/TransferRef.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace tdv::transfer {
class FileReceiver;
class PeerConnection;
class TransferRecord;
}  // namespace tdv::transfer

namespace tdv::napster {

inline constexpr std::uint64_t RetryPeriodMs = 300000;
inline constexpr int PushWaitTries = 100;
inline constexpr std::uint64_t PushWaitStepMs = 1000;
inline constexpr int ReSearchMaxResults = 500;
inline constexpr std::size_t MaxSizeAnnouncement = 19;  // bytes read before giving up on a match
inline constexpr std::int32_t NapsterDownloadRetries = 2;

struct NapsterDownloadCollaborators {
    Napster& napster;
    platform::Clock& clock;
    core::SessionValues& values;       // LoggedOut: the retry pass waits while it is set
    transfer::FileReceiver& receiver;  // the receive loop
    PushListenerPlace pushListener{};
};

class NapsterDownloads {
public:
    // Starts the retry thread.
    explicit NapsterDownloads(NapsterDownloadCollaborators c);
    // Ends the retry thread, wakes and waits for every download, closes the push listener
    // and drops the retry list.
    ~NapsterDownloads();
    NapsterDownloads(const NapsterDownloads&) = delete;
    NapsterDownloads& operator=(const NapsterDownloads&) = delete;

    // The dispatcher's start of a Napster record (kind 4, with its file name, size text,
    // checksum, resume offset and local folder set): runs the download on a thread of its
    // own, which holds the record, and returns at once. A size or offset that is no
    // number of bytes ends the record at once with connectFailed.
    void startDownload(transfer::TransferRecord& song);

    // Appends the record to the retry list, which holds it.
    void queueNapsterRetry(transfer::TransferRecord& song);
    bool isWaitingForRetry(const transfer::TransferRecord& song) const;
    std::size_t retryWaiting() const;

    // One pass of the retry thread; returns the forceNew of the next pass.
    bool retryPass(bool forceNew);

    PushListener& pushListener() { return push_; }
    std::size_t runningDownloads() { return threads_.running(); }

private:
    // Sizes as the download uses them.
    struct Wanted {
        std::int64_t size = 0;
        std::int64_t offset = 0;
    };
    // Nothing when the size or offset is no decimal number of bytes, or the offset lies
    // beyond the size.
    static std::optional<Wanted> wantedOf(const transfer::TransferRecord& song);
    // The result the record's download can use: its checksum, size and name.
    static ResultWanted resultWantedBy(const transfer::TransferRecord& song, Wanted wanted);
    void downloadThread(transfer::TransferRecord& song, Wanted wanted);
    void startThread(transfer::TransferRecord& song, Wanted wanted);
    // Under napsterLock: the cached result's request and its acknowledgement; nothing when
    // there is no result, the request could not be sent or no acknowledgement came.
    // ownNick: this client's nick in the session that asked.
    std::optional<DownloadAck> askServer(transfer::TransferRecord& song, Wanted wanted, std::string& ownNick);
    // True when the receive loop ran; false when the download failed to start.
    bool directDownload(transfer::TransferRecord& song, const DownloadAck& ack, const std::string& ownNick, Wanted wanted);
    bool pushDownload(transfer::TransferRecord& song, const DownloadAck& ack, Wanted wanted);
    void receive(transfer::PeerConnection& socket, transfer::TransferRecord& song, const std::string& name, Wanted wanted);
    // True when the record leaves the retry list.
    bool reSearch(transfer::TransferRecord& song);
    // Under the retry-list lock: removes the record.
    std::list<transfer::TransferRef>::iterator leaveRetryList(std::list<transfer::TransferRef>::iterator it);
    void retryThread();
    bool pause(std::uint64_t ms);
    bool stopping() const { return stopping_.load() || c_.clock.stopRequested(); }

    NapsterDownloadCollaborators c_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex retryMutex_;  // the retry-list lock
    std::list<transfer::TransferRef> retryList_;
    PushListener push_;
    transfer::ConnectionThreads threads_;
    std::thread retry_;
};

}  // namespace tdv::napster

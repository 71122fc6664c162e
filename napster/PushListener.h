#pragma once
// The listener that Napster users who cannot accept connections push their files to.
// Each connection is greeted on the accept thread ("1", then "SEND" and the announcement
// from the user) and waits, still open, in the pending list until the download it belongs
// to claims it, for as long as a download waits for its push at most: an unclaimed push
// is then closed, and at most MaxPendingPushes wait at once (the oldest goes first). Four
// failed connections in a row stop the listener; the next claim or start opens it again.
#include "napster/PushAnnouncement.h"
#include "platform/Clock.h"
#include "platform/Socket.h"

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace tdv::napster {

inline constexpr std::uint16_t NapPushPort = 6699;
inline constexpr std::uint64_t PushReceiveTimeoutMs = 120000;  // the whole greeting
// The announcement has no terminator: once it ends in its size field, a pause this long
// (program time) after the last byte says the user has said everything.
inline constexpr std::uint64_t AnnouncementSettleMs = 1000;
inline constexpr int PushListenBacklog = 1;
inline constexpr int PushFailuresToStop = 4;
inline constexpr std::size_t MaxPendingPushes = 16;
inline constexpr std::uint64_t UnclaimedPushLifetimeMs = 100000;  // a download's whole push wait

struct PushListenerPlace {
    std::string address = "0.0.0.0";
    std::uint16_t port = NapPushPort;  // 0: any free port (tests)
};

class PushListener {
public:
    PushListener(platform::Clock& clock, PushListenerPlace place);
    ~PushListener() { stop(); }
    PushListener(const PushListener&) = delete;
    PushListener& operator=(const PushListener&) = delete;

    // True when the listener runs on return; false when it cannot listen or has stopped.
    bool start();
    // The pending push whose text equals key ignoring case and whose size is size, taken
    // from the list; an invalid socket when there is none. Starts the listener if needed.
    platform::TcpSocket takePendingPush(const std::string& key, std::int64_t size);
    // Ends the listener for good: wakes the accept thread and closes every pending push.
    void stop();

    bool running() const;
    std::uint16_t port() const;  // the port listened on; 0 while not running
    std::size_t pendingCount() const;

private:
    struct PendingPush {
        PushAnnouncement announcement;
        platform::TcpSocket socket;
        std::uint64_t arrivedAt = 0;  // tick of the clock
    };
    void dropStaleLocked();  // under mutex_
    void acceptThread();
    std::optional<PushAnnouncement> greet(platform::TcpSocket& connection);
    std::string collectAnnouncement(platform::TcpSocket& connection, std::uint64_t deadlineRealMs);

    platform::Clock& clock_;
    const PushListenerPlace place_;
    mutable std::mutex mutex_;
    bool running_ = false;  // under mutex_, as everything below
    bool stopped_ = false;
    // Opened by start() while no accept thread runs; used and finally closed by the accept
    // thread; stop() only shuts it down to wake the accept.
    platform::TcpSocket listenSocket_;
    std::uint16_t port_ = 0;
    platform::TcpSocket* greeting_ = nullptr;  // the connection being greeted, for stop()
    std::list<PendingPush> pending_;           // newest first
    std::thread thread_;
};

}  // namespace tdv::napster

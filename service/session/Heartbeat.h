#pragma once
// The heartbeat: while logged in, one thread polls the service, which answers with
// version news, reconnect orders, chat invitations and relayed transfer requests.
#include "platform/Sync.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tdv::service {

inline constexpr const char* HeartbeatPath = "/stuff/tdv/MP3heartbeat.asp?UserID=";
inline constexpr std::size_t HeartbeatFirstRead = 2048;
// The records of one reply may grow past the first read, but not without end.
inline constexpr std::size_t MaxHeartbeatReply = 4 * 1024 * 1024;

// At most one heartbeat thread runs per session.
class HeartbeatFlag {
public:
    bool claim();  // false when one already runs
    void clear();
    bool running() const;

private:
    mutable platform::RecursiveLock HeartbeatLock_;
    bool HeartbeatRunning_ = false;
};

// What one heartbeat thread works with.
struct HeartbeatEnv {
    std::function<std::string()> fetch;                 // one reply body; throws ServiceError
    std::function<bool(std::uint64_t seconds)> wait;    // false: stop requested
    std::function<void(int minutes)> reconnect;         // ReconnectRoutine on this thread
    std::function<void()> startReconnect;               // ReconnectRoutine(0) on a new thread
    std::function<bool()> loggedOut;
    std::function<bool()> behindFirewall;
    std::function<bool()> leechMode;
    std::function<bool()> offerUpdates;
    std::function<void(bool mandatory)> runUpdate;
    std::function<void(std::string list)> startChatPrompt;     // never waits for the prompt
    std::function<void(int count, std::string records)> handlePushRequests;
    std::function<int()> reconnectDelaySeconds;
    HeartbeatFlag* flag = nullptr;
};

class Heartbeat {
public:
    explicit Heartbeat(HeartbeatEnv env);
    void run();  // the whole thread: guard, loop, end

    enum class Outcome { Ok, Failed, EndThread };
    // One beat; throws ServiceError on a failure.
    Outcome beat();

private:
    HeartbeatEnv env_;
};

}  // namespace tdv::service

#pragma once
// The heartbeat: while logged in, one thread polls the service, which answers with
// version news, reconnect orders, chat invitations and relayed transfer requests.
#include <cstdint>
#include <functional>
#include <string>

namespace tdv::service {

inline constexpr const char* HeartbeatPath = "/stuff/tdv/MP3heartbeat.asp?UserID=";
inline constexpr std::size_t HeartbeatFirstRead = 2048;
// The records of one reply may grow past the first read, but not without end.
inline constexpr std::size_t MaxHeartbeatReply = 4 * 1024 * 1024;

// What one heartbeat thread works with; the defaults are the real ones.
struct HeartbeatEnv {
    std::function<std::string()> fetch;                 // one reply body; throws ServiceError
    std::function<bool(std::uint64_t seconds)> wait;    // false: stop requested
    std::function<void(int minutes)> reconnect;         // ReconnectRoutine on this thread
    std::function<void()> startReconnect;               // ReconnectRoutine(0) on a new thread
    std::function<bool()> loggedOut;
    std::function<bool()> behindFirewall;
};
HeartbeatEnv defaultHeartbeatEnv();

// The reply body of one beat, read from the service in pieces of HeartbeatFirstRead.
std::string fetchHeartbeatReply();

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

void HeartbeatThread();
void startHeartbeatThread();
bool heartbeatRunning();

}  // namespace tdv::service

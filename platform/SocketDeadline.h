#pragma once
// A real-time limit on a whole exchange over a socket. Each receive waits only for what is
// left of it, so a peer that dribbles its bytes, or keeps sending what the reader skips,
// cannot stretch the exchange past the limit.
#include "platform/Socket.h"

#include <chrono>
#include <cstdint>

namespace tdv::platform {

class SocketDeadline {
public:
    explicit SocketDeadline(std::uint64_t realMs);

    std::uint64_t remainingMs() const;  // 0 once the limit has passed
    bool passed() const { return remainingMs() == 0; }
    // Sets the socket's receive time-out to what is left; false, with nothing set, once passed.
    bool limitReceive(TcpSocket& socket) const;

private:
    std::chrono::steady_clock::time_point end_;
};

// After a receive returned -1: true when it ended at the receive time-out, not on an error.
bool receiveTimedOut();

}  // namespace tdv::platform

/*
 * Fixes an end point on the steady clock once, then turns what is left of it into a socket receive
 * time-out on request.
 */
#include "platform/SocketDeadline.h"

#include <cerrno>
#include <sys/socket.h>
#include <sys/time.h>

namespace tdv::platform {

SocketDeadline::SocketDeadline(std::uint64_t realMs)
    : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs)) {}

std::uint64_t SocketDeadline::remainingMs() const {
    // Rounding up keeps a last fraction of a millisecond at 1, so 0 means the end is reached.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<std::uint64_t>(left) : 0;
}

bool SocketDeadline::limitReceive(TcpSocket& socket) const {
    const std::uint64_t left = remainingMs();
    // A zero SO_RCVTIMEO would mean waiting without limit.
    if (left == 0 || !socket.valid()) return false;
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(left / 1000);
    tv.tv_usec = static_cast<suseconds_t>((left % 1000) * 1000);
    return ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

bool receiveTimedOut() { return errno == EAGAIN || errno == EWOULDBLOCK; }

}  // namespace tdv::platform

/*
 * Adapts a platform socket to the stream interface of httplib, bounding each wait by both a
 * per-call limit and the connection's deadline. Reads are served from an internal buffer, refilled
 * by one receive when it runs empty; writes go straight to the socket. Before each wait the
 * remaining time is worked out afresh and set on the socket.
 */
#include "refservice/RequestStream.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cstring>

namespace tdv::refservice {

RequestStream::RequestStream(platform::TcpSocket& socket, std::uint64_t readTimeoutMs, std::uint64_t writeTimeoutMs,
                             std::uint64_t deadlineTick)
    : socket_(socket),
      readTimeoutMs_(readTimeoutMs),
      writeTimeoutMs_(writeTimeoutMs),
      deadlineTick_(deadlineTick),
      remoteAddress_(socket.peerAddress()) {}

std::uint64_t RequestStream::nextWait(std::uint64_t limit) const {
    const std::uint64_t now = platform::tickCount();
    if (now >= deadlineTick_) return 0;
    // With a limit of 5000 and 1200 left the wait is 1200. The floor of 1 keeps a limit of 0 from
    // being mistaken for a passed deadline.
    return std::max<std::uint64_t>(1, std::min(limit, deadlineTick_ - now));
}

ssize_t RequestStream::fill() {
    const std::uint64_t wait = nextWait(readTimeoutMs_);
    if (wait == 0 || !socket_.setRecvTimeout(wait)) return -1;
    const ssize_t n = socket_.recv(buffer_, sizeof buffer_);
    // On a close or an error the indices stay equal, so the buffer still counts as empty.
    if (n > 0) {
        begin_ = 0;
        end_ = static_cast<std::size_t>(n);
    }
    return n;
}

bool RequestStream::is_readable() const {
    // Bytes already buffered must be reported first; waiting on the socket could time out although
    // there is data to read.
    if (begin_ < end_) return true;
    const std::uint64_t wait = nextWait(readTimeoutMs_);
    if (wait == 0 || !socket_.setRecvTimeout(wait)) return false;
    char probe;
    return socket_.peek(&probe, 1) >= 0;  // an orderly close is readable too: read then sees it
}

bool RequestStream::is_writable() const { return socket_.valid() && nextWait(writeTimeoutMs_) > 0; }

ssize_t RequestStream::read(char* ptr, size_t size) {
    if (begin_ == end_) {
        const ssize_t n = fill();
        if (n <= 0) return n;
    }
    // Hands over what is buffered without waiting for more: a request for 100 bytes with 10 left
    // returns 10, and the caller reads again.
    const std::size_t n = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_ + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
}

ssize_t RequestStream::write(const char* ptr, size_t size) {
    const std::uint64_t wait = nextWait(writeTimeoutMs_);
    if (wait == 0 || !socket_.setSendTimeout(wait)) return -1;
    return socket_.send(ptr, size);
}

void RequestStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    // Taken from the socket at construction, so it does not depend on the peer still being
    // connected.
    ip = remoteAddress_;
    port = 0;  // not kept: nothing here reads it
}

void RequestStream::get_local_ip_and_port(std::string& ip, int& port) const {
    ip.clear();
    port = socket_.localPort();
}

socket_t RequestStream::socket() const { return socket_.fd(); }

}  // namespace tdv::refservice

#include "platform/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <linux/sockios.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/Clock.h"
#include "platform/StreamSocketIo.h"

namespace tdv::platform {

namespace {

bool parseDottedQuad(const std::string& text, in_addr* out) {
    return ::inet_pton(AF_INET, text.c_str(), out) == 1;
}

std::string dotted(const in_addr& addr) {
    char buf[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &addr, buf, sizeof buf)) return {};
    return buf;
}

std::optional<in_addr> lookupIPv4(const std::string& host) {
    in_addr addr{};
    // A literal address is answered here without asking the resolver, so it works with no name
    // service.
    if (parseDottedQuad(host, &addr)) return addr;
    if (host.empty()) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type getaddrinfo may list the same address several times, once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return std::nullopt;
    std::optional<in_addr> result;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr) {
            result = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr;
            break;
        }
    }
    ::freeaddrinfo(list);
    return result;
}

// Waits for a connect interrupted by a signal to finish, then reports its outcome.
bool finishInterruptedConnect(int fd) {
    pollfd p{fd, POLLOUT, 0};
    if (retryOnEintr([&] { return ::poll(&p, 1, -1); }) < 0) return false;
    // Writable only means that the attempt is over. SO_ERROR holds its outcome, which is copied to
    // errno so that the caller sees a failure as if connect had returned it.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return false;
    if (err != 0) {
        errno = err;
        return false;
    }
    return true;
}

// The interface named on the default route in /proc/net/route (lowest metric wins).
// SO_RCVTIMEO or SO_SNDTIMEO, in real milliseconds.
bool setTimeoutOption(int fd, int option, std::uint64_t real) {
    timeval tv{};
    // A socket time-out cannot hold more than a few months; longer waits are capped there.
    constexpr std::uint64_t MaxMs = 100ULL * 24 * 3600 * 1000;
    const std::uint64_t capped = real > MaxMs ? MaxMs : real;
    // 2500 ms splits into 2 s and 500000 us. A value of 0 leaves both fields zero, which the
    // kernel takes as no time-out.
    tv.tv_sec = static_cast<time_t>(capped / 1000);
    tv.tv_usec = static_cast<suseconds_t>((capped % 1000) * 1000);
    return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

// A point in real time after which a socket wait gives up; 0 ms (or more than a year)
// means no limit.
class Deadline {
public:
    // The steady clock is unaffected by changes to the system time. Treating very long limits as
    // endless also keeps the addition from overflowing the clock's counter.
    explicit Deadline(std::uint64_t realMs) : endless_(realMs == 0 || realMs > MaxFiniteMs) {
        if (!endless_) end_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    }
    // Milliseconds left for poll: -1 without a limit, 0 once passed.
    int pollTimeout() const {
        if (endless_) return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end_ - std::chrono::steady_clock::now()).count();
        // The cast drops fractions, so with less than one millisecond left the deadline already
        // counts as passed.
        if (left <= 0) return 0;
        // poll takes an int: 30 days is 2592000000 ms, above 2147483647, and is clipped to that.
        return left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left);
    }

private:
    static constexpr std::uint64_t MaxFiniteMs = 366ULL * 24 * 3600 * 1000;
    bool endless_;
    std::chrono::steady_clock::time_point end_{};
};

// Waits until fd is readable (data, close or error); false when timeoutMs (poll's
// convention: -1 without a limit, 0 not at all) passed first.
bool pollReadable(int fd, int timeoutMs) {
    if (fd < 0) return true;  // the receive that follows reports the error
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        // Errors other than EINTR also give true, which leaves it to the next receive to report
        // them.
        return r != 0;
    }
}

}  // namespace

TcpSocket::~TcpSocket() { close(); }

TcpSocket::TcpSocket(TcpSocket&& other) noexcept = default;

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
    // Without this test, moving a socket onto itself would close its own connection.
    if (this != &other) {
        close();  // shuts the old connection down as well
        fd_ = std::move(other.fd_);
    }
    return *this;
}

bool TcpSocket::create() {
    close();
    fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return fd_.valid();
}

bool TcpSocket::connect(const std::string& host, std::uint16_t port) {
    // Looked up before a socket is created, so an unknown host leaves the object as it was.
    const auto addr = lookupIPv4(host);
    if (!addr) return false;
    // A descriptor that is already there is kept, so options or a local address set earlier still
    // apply to this connection.
    if (!valid() && !create()) return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr = *addr;
    if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return true;
    // Not retried: the connection goes on in the background after a signal.
    if (errno == EINTR) return finishInterruptedConnect(fd_.get());
    return false;
}

bool TcpSocket::setRebindable() {
    const int on = 1;
    return ::setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

bool TcpSocket::bind(const std::string& address, std::uint16_t port) {
    in_addr addr{};
    if (address.empty())
        addr.s_addr = htonl(INADDR_ANY);
    else if (!parseDottedQuad(address, &addr))
        return false;
    if (!valid() && !create()) return false;
    // Has to come before ::bind to have an effect. It lets a restarted server take its port again
    // while old connections linger in TIME_WAIT.
    setRebindable();
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr = addr;
    return ::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
}

bool TcpSocket::listen(int backlog) { return valid() && ::listen(fd_.get(), backlog) == 0; }

TcpSocket TcpSocket::accept(std::string* peerAddress) {
    const int listener = fd_.get();
    if (listener < 0) return TcpSocket();
    for (;;) {
        sockaddr_in sa{};
        socklen_t len = 0;
        const int fd = retryOnEintr([&] {
            // accept4 overwrites the length, so it is set again for every attempt.
            len = sizeof sa;
            return ::accept4(listener, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
        });
        if (fd >= 0) {
            if (peerAddress) *peerAddress = dotted(sa.sin_addr);
            return TcpSocket(fd);
        }
        // A connection that went away before it was taken is not the listener's failure.
        if (errno == ECONNABORTED) continue;
        return TcpSocket();  // shut down, closed or broken
    }
}

// After binding to port 0 this is the way to learn which port the system chose.
std::uint16_t TcpSocket::localPort() const {
    if (!valid()) return 0;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) return 0;
    return ntohs(sa.sin_port);
}

std::string TcpSocket::peerAddress() const {
    if (!valid()) return {};
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getpeername(fd_.get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) return {};
    return dotted(sa.sin_addr);
}

ssize_t TcpSocket::send(const void* data, std::size_t length) {
    if (!valid()) {
        errno = EBADF;
        return -1;
    }
    // Without MSG_NOSIGNAL, sending on a connection the peer has closed would raise SIGPIPE, which
    // ends the process by default; with it the call fails with EPIPE.
    return retryOnEintr([&] { return ::send(fd_.get(), data, length, MSG_NOSIGNAL); });
}

ssize_t TcpSocket::recv(void* buffer, std::size_t length) {
    if (!valid()) {
        errno = EBADF;
        return -1;
    }
    return retryOnEintr([&] { return ::recv(fd_.get(), buffer, length, 0); });
}

ssize_t TcpSocket::peek(void* buffer, std::size_t length) {
    if (!valid()) {
        errno = EBADF;
        return -1;
    }
    return retryOnEintr([&] { return ::recv(fd_.get(), buffer, length, MSG_PEEK); });
}

bool TcpSocket::sendAll(const void* data, std::size_t length) { return sendAllOn(fd_.get(), data, length); }

std::size_t TcpSocket::recvAll(void* buffer, std::size_t length) { return recvAllOn(fd_.get(), buffer, length); }

bool TcpSocket::setRecvTimeout(std::uint64_t ms, Clock& clock) { return setRecvTimeoutRealMs(clock.realMs(ms)); }

bool TcpSocket::setSendTimeout(std::uint64_t ms, Clock& clock) {
    return valid() && setTimeoutOption(fd_.get(), SO_SNDTIMEO, clock.realMs(ms));
}

bool TcpSocket::setNoDelay() {
    const int on = 1;
    // Turns off Nagle's algorithm, so small writes leave at once and do not wait for earlier data
    // to be acknowledged.
    return valid() && ::setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

bool TcpSocket::setSendTimeoutRealMs(std::uint64_t realMs) {
    return valid() && setTimeoutOption(fd_.get(), SO_SNDTIMEO, realMs);
}

bool TcpSocket::setRecvTimeoutRealMs(std::uint64_t real) {
    return valid() && setTimeoutOption(fd_.get(), SO_RCVTIMEO, real);
}

std::size_t TcpSocket::recvAllWithin(void* buffer, std::size_t length, std::uint64_t realMs) {
    auto* p = static_cast<char*>(buffer);
    // One deadline covers all rounds, so a peer that trickles single bytes cannot stretch the
    // wait. With 1000 ms and the first bytes after 300, the next poll gets about 700.
    const Deadline deadline(realMs);
    std::size_t got = 0;
    while (got < length) {
        if (!pollReadable(fd_.get(), deadline.pollTimeout())) break;
        // poll's answer can be out of date by now. A blocking recv could then sleep past the
        // deadline, while this one returns EAGAIN and the loop polls again.
        const ssize_t n = ::recv(fd_.get(), p + got, length - got, MSG_DONTWAIT);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        break;  // closed or broken
    }
    return got;
}

std::size_t TcpSocket::peekWithin(void* buffer, std::size_t length, std::uint64_t realMs) {
    if (!valid() || length == 0) return 0;
    // With the low-water mark at `length`, poll reports the socket readable only once that
    // many bytes are queued (or at the peer's close), so the wait does not spin.
    const int lowWater = length > 0x7fffffff ? 0x7fffffff : static_cast<int>(length);
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVLOWAT, &lowWater, sizeof lowWater);
    // The result is not needed: after a time-out the peek below still returns whatever part has
    // arrived.
    pollReadable(fd_.get(), Deadline(realMs).pollTimeout());
    const int one = 1;
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one);
    for (;;) {
        // MSG_PEEK leaves the bytes queued, so the next recv returns them again.
        const ssize_t n = ::recv(fd_.get(), buffer, length, MSG_PEEK | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

bool TcpSocket::readableWithin(std::uint64_t realMs) {
    // True sends the caller on to a receive, which fails at once with EBADF, where false would
    // look like mere silence.
    if (!valid()) return true;
    // Deadline reads 0 as no limit, but here it means look once and return, so it is passed to
    // poll directly.
    return pollReadable(fd_.get(), realMs == 0 ? 0 : Deadline(realMs).pollTimeout());
}

bool TcpSocket::peerClosed() const {
    if (!valid()) return true;
    pollfd p{fd_.get(), POLLRDHUP, 0};
    if (::poll(&p, 1, 0) < 0) return false;
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// 0 may mean an idle connection or one the peer has closed; readableWithin returns true for the
// latter.
long TcpSocket::bytesWaiting() const {
    if (!valid()) return -1;
    int n = 0;
    if (::ioctl(fd_.get(), FIONREAD, &n) != 0) return -1;
    return n;
}

bool TcpSocket::waitUntilAcknowledged(std::uint64_t stallRealMs, std::uint64_t totalRealMs) {
    // The queue empties as acknowledgements come, which no poll event reports: it is
    // looked at in short steps, each a wait for the connection to break. A slow link
    // drains it for as long as the acknowledgements keep coming.
    constexpr int StepMs = 5;
    const Deadline total(totalRealMs);
    Deadline stall(stallRealMs);
    int before = -1;
    for (;;) {
        if (!valid()) return false;
        int unacknowledged = 0;
        if (::ioctl(fd_.get(), SIOCOUTQ, &unacknowledged) != 0) return false;
        if (unacknowledged == 0) return true;
        if (before >= 0 && unacknowledged < before) stall = Deadline(stallRealMs);
        before = unacknowledged;
        const int stallLeft = stall.pollTimeout(), totalLeft = total.pollTimeout();
        if (stallLeft == 0 || totalLeft == 0) return false;
        const int left = stallLeft < 0 ? totalLeft : totalLeft < 0 ? stallLeft : std::min(stallLeft, totalLeft);
        pollfd p{fd_.get(), POLLERR, 0};
        if (::poll(&p, 1, left < 0 ? StepMs : std::min(left, StepMs)) < 0 && errno != EINTR) return false;
        if ((p.revents & (POLLERR | POLLHUP)) != 0) return false;
    }
}

// The descriptor stays open, so its number cannot be reused while another thread is still leaving
// a call on it.
void TcpSocket::shutdown() {
    const int fd = fd_.get();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void TcpSocket::close() {
    // fd_ is emptied first, so the object already counts as closed; the descriptor goes when this
    // local ends, after the shutdown.
    const FileDescriptor closing = std::move(fd_);
    if (!closing.valid()) return;
    // Closing alone does not wake a thread blocked in accept or recv on Linux.
    ::shutdown(closing.get(), SHUT_RDWR);
}

int TcpSocket::release() { return fd_.release(); }

std::optional<std::string> resolveIPv4(const std::string& host) {
    const auto addr = lookupIPv4(host);
    if (!addr) return std::nullopt;
    return dotted(*addr);
}

// "host:8080" gives port 8080, while "host:", "host:0", "host:80a" and "host:70000" all give
// "host" with the default port.
HostPort splitHostPort(const std::string& text, std::uint16_t defaultPort) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return {text, defaultPort};
    HostPort result{text.substr(0, colon), defaultPort};
    const std::string port = text.substr(colon + 1);
    // Five digits keep the sum at 99999 or below, so it cannot overflow before the range check.
    if (port.empty() || port.size() > 5) return result;
    unsigned long value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return result;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value == 0 || value > 65535) return result;
    result.port = static_cast<std::uint16_t>(value);
    return result;
}

}  // namespace tdv::platform

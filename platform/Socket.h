#pragma once
// Blocking IPv4 TCP sockets: MSG_NOSIGNAL, close-on-exec, SO_RCVTIMEO, MSG_PEEK, FIONREAD.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

#include "platform/Clock.h"
#include "platform/FileDescriptor.h"
#include "platform/LocalAddress.h"

namespace tdv::platform {

class TcpSocket {
public:
    TcpSocket() = default;
    explicit TcpSocket(int fd) : fd_(fd) {}
    ~TcpSocket();
    TcpSocket(TcpSocket&& other) noexcept;
    TcpSocket& operator=(TcpSocket&& other) noexcept;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    bool create();              // a fresh IPv4 stream socket
    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }

    // host: dotted quad or a name (first IPv4 address). Creates the socket if needed.
    bool connect(const std::string& host, std::uint16_t port);
    // address "0.0.0.0" for any. SO_REUSEADDR is set so a restart can rebind at once.
    bool bind(const std::string& address, std::uint16_t port);
    bool listen(int backlog);
    TcpSocket accept(std::string* peerAddress = nullptr);
    std::uint16_t localPort() const;     // 0 when unbound
    std::string peerAddress() const;     // dotted quad, empty when unknown

    // Each returns what the system call returned: bytes moved, 0 at orderly close, -1 on error.
    ssize_t send(const void* data, std::size_t length);
    ssize_t recv(void* buffer, std::size_t length);
    ssize_t peek(void* buffer, std::size_t length);
    bool sendAll(const void* data, std::size_t length);
    bool sendAll(const std::string& data) { return sendAll(data.data(), data.size()); }
    // Receives until `length` bytes arrived; returns the count that did (less at close/error/time-out).
    std::size_t recvAll(void* buffer, std::size_t length);
    // As recvAll, but the whole collection ends after realMs real milliseconds (0: no limit).
    std::size_t recvAllWithin(void* buffer, std::size_t length, std::uint64_t realMs);
    // Waits up to realMs real milliseconds (0: no limit) until `length` bytes are queued,
    // then copies what is queued without consuming it. Fewer than `length` at the time-out,
    // at the peer's close or on an error.
    std::size_t peekWithin(void* buffer, std::size_t length, std::uint64_t realMs);
    // True once a receive would not block (data queued, the peer closed, or an error),
    // waiting up to realMs real milliseconds (0: only looks).
    bool readableWithin(std::uint64_t realMs);
    // True once the peer has closed its side (or the connection broke), even while bytes
    // it sent before are still queued. Only looks.
    bool peerClosed() const;

    bool setRecvTimeout(std::uint64_t ms, Clock& clock = systemClock());  // scaled by the clock; 0 clears it
    // Bounds each send and also connect(), which then fails when it takes longer.
    bool setSendTimeout(std::uint64_t ms, Clock& clock = systemClock());  // scaled by the clock; 0 clears it
    // Sends small writes at once instead of holding them for the peer's acknowledgement.
    bool setNoDelay();
    // Lets a listener bind again at once after a restart, while a second listener on the
    // same address is still refused (no SO_REUSEPORT sharing of its connections).
    bool setRebindable();
    bool setRecvTimeoutRealMs(std::uint64_t realMs);  // not scaled; 0 clears it
    bool setSendTimeoutRealMs(std::uint64_t realMs);  // not scaled; 0 clears it
    long bytesWaiting() const;              // FIONREAD; -1 on error
    // Waits until the peer has acknowledged every byte sent (none left in the send queue).
    // False when no byte was acknowledged for stallRealMs, when totalRealMs passed, or when
    // the connection broke first (real milliseconds).
    bool waitUntilAcknowledged(std::uint64_t stallRealMs, std::uint64_t totalRealMs);

    void shutdown();  // wakes a thread blocked in accept/recv on this socket
    void close();
    int release();    // gives up ownership of the descriptor

private:
    FileDescriptor fd_;
};

// First IPv4 address of a name, dotted; a dotted quad is returned as it is.
std::optional<std::string> resolveIPv4(const std::string& host);

// localIPv4Address(), the address peers reach this machine on, is in LocalAddress.h.

// "host" or "host:port" into its parts; a missing or bad port gives defaultPort.
struct HostPort {
    std::string host;
    std::uint16_t port;
};
HostPort splitHostPort(const std::string& text, std::uint16_t defaultPort);

}  // namespace tdv::platform

#pragma once
// One HTTP connection as cpp-httplib reads and writes it, on a platform socket
// with a deadline: every receive and send also ends when the connection's
// deadline has passed, so a client that dribbles its request holds its worker
// no longer than that.
#include "platform/Socket.h"

#include <httplib.h>

#include <cstdint>
#include <string>

namespace tdv::refservice {

class RequestStream : public httplib::Stream {
public:
    // deadlineTick: platform::tickCount() value by which the exchange must be over.
    RequestStream(platform::TcpSocket& socket, std::uint64_t readTimeoutMs, std::uint64_t writeTimeoutMs,
                  std::uint64_t deadlineTick);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override;

private:
    // The time-out for the next receive or send: at most `limit`, never past the
    // deadline; 0 once the deadline has passed.
    std::uint64_t nextWait(std::uint64_t limit) const;
    ssize_t fill();  // one receive into the empty buffer: its result

    platform::TcpSocket& socket_;
    const std::uint64_t readTimeoutMs_;
    const std::uint64_t writeTimeoutMs_;
    const std::uint64_t deadlineTick_;
    std::string remoteAddress_;
    // Received and not yet read: httplib reads request lines a byte at a time.
    char buffer_[4096];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

}  // namespace tdv::refservice

#pragma once
// A peer's whole stream in memory: one end of a local socket pair carries the input, its
// sending side shut so the reader meets the end of the stream once the input is used up;
// what the code under test sends back waits unread in the other end's buffer.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/Socket.h"

namespace tdv::fuzz {

struct SocketFeed {
    platform::TcpSocket near;  // for the code under test
    int far = -1;              // the scripted peer

    SocketFeed(const std::uint8_t* data, std::size_t size) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            std::perror("socketpair");
            std::abort();
        }
        // Room for the largest input and for everything the code may answer with.
        const int room = 4 << 20;
        setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
        setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
        near = platform::TcpSocket(fds[0]);
        far = fds[1];
        std::size_t sent = 0;
        while (sent < size) {
            const ssize_t n = ::send(far, data + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                std::perror("send");
                std::abort();
            }
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(far, SHUT_WR);
    }
    ~SocketFeed() {
        if (far >= 0) ::close(far);
    }
    SocketFeed(const SocketFeed&) = delete;
    SocketFeed& operator=(const SocketFeed&) = delete;
};

}  // namespace tdv::fuzz

#pragma once
// For code that connects out by itself: a server thread on loopback that sends the current
// input on every connection it accepts, then ends its stream, and reads whatever the
// client says until the client closes. ownNetworkNamespace() gives the fuzzing process a
// network of its own first, so that the ports an input names are taken there only.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Socket.h"

namespace tdv::fuzz {

inline void ownNetworkNamespace() {
    if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        std::perror("this target needs a network namespace of its own (root, or user namespaces)");
        std::abort();
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq lo{};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    if (fd < 0 || ::ioctl(fd, SIOCGIFFLAGS, &lo) != 0) std::abort();
    lo.ifr_flags |= IFF_UP;
    if (::ioctl(fd, SIOCSIFFLAGS, &lo) != 0) std::abort();
    ::close(fd);
}

class LoopbackServer {
public:
    LoopbackServer() {
        if (!listener_.bind("127.0.0.1", 0) || !listener_.listen(4)) std::abort();
        std::thread([this] { serve(); }).detach();  // lives as long as the process
    }
    std::uint16_t port() const { return listener_.localPort(); }
    void setInput(std::string input) {
        std::lock_guard<std::mutex> g(mutex_);
        input_ = std::move(input);
    }

private:
    void serve() {
        for (;;) {
            platform::TcpSocket connection = listener_.accept();
            if (!connection.valid()) continue;
            std::string input;
            {
                std::lock_guard<std::mutex> g(mutex_);
                input = input_;
            }
            connection.sendAll(input);
            ::shutdown(connection.fd(), SHUT_WR);
            char sink[4096];
            while (connection.recv(sink, sizeof sink) > 0) {
            }
        }
    }

    platform::TcpSocket listener_;
    std::mutex mutex_;
    std::string input_;
};

}  // namespace tdv::fuzz

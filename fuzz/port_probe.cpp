// The port probe's dialogue with the probe server: its candidate count and ports in
// probe integers, each candidate bound and listened on here. The server is a thread of
// this process that sends the input on every connection it accepts; the process runs in a
// network namespace of its own, so the ports the input names are taken there only.
#include "FuzzClock.h"

#include "core/UiInterfaces.h"
#include "platform/Socket.h"
#include "transfer/TransferSettings.h"
#include "transfer/protocol/PortProbe.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace tdv;

void ownNetwork() {
    if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        std::perror("port_probe needs a network namespace of its own (root, or user namespaces)");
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

// Serves the current input on each accepted connection, then ends its stream.
class ProbeServer {
public:
    ProbeServer() {
        if (!listener_.bind("127.0.0.1", 0) || !listener_.listen(4)) std::abort();
        std::thread([this] { serve(); }).detach();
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
            // The client's answers are left unread; its end closes the connection.
            char sink[4096];
            while (connection.recv(sink, sizeof sink) > 0) {
            }
        }
    }
    platform::TcpSocket listener_;
    std::mutex mutex_;
    std::string input_;
};

struct Settings : transfer::TransferSettings {
    int simulX() override { return 1; }
    void writePortNum(std::uint16_t) override {}
};
struct NoHistory : core::HistorySink {
    void appendHistory(const std::string&) override {}
};

struct Prober {
    // The server thread may need a moment to send; its stream's end cuts every wait short.
    fuzz::InstantClock clock{5000};
    Settings settings;
    NoHistory history;
    ProbeServer server;
    transfer::PortProbe probe{clock, settings, history, "127.0.0.1:" + std::to_string(server.port())};
};

Prober& prober() {
    static Prober* p = [] {
        ownNetwork();
        return new Prober;
    }();
    return *p;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prober();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;  // stays within the socket buffers
    Prober& p = prober();
    p.server.setInput(std::string(reinterpret_cast<const char*>(data), size));
    platform::TcpSocket listener;
    const std::uint16_t port = p.probe.selectListenPort(listener);
    // Some port is always had: the probe's, or the one the system chose.
    if (port == 0 || !listener.valid() || listener.localPort() != port) std::abort();
    return 0;
}

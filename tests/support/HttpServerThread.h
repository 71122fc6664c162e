#pragma once
// Runs an httplib::Server on a thread of its own for in-process fakes, with a stop
// that always ends it: httplib's stop() can miss an accept loop that is just
// entering accept(), so the loop is nudged with a connection until it has ended.
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tdv::test {

class HttpServerThread {
public:
    explicit HttpServerThread(httplib::Server& server) : server_(server) {}
    ~HttpServerThread() { stop(); }
    HttpServerThread(const HttpServerThread&) = delete;
    HttpServerThread& operator=(const HttpServerThread&) = delete;

    // port: one the server is already bound to.
    void start(int port) {
        port_ = port;
        if (port_ <= 0) return;
        ended_ = false;
        thread_ = std::thread([this] {
            server_.listen_after_bind();
            ended_ = true;
        });
        while (!server_.is_running() && !ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void stop() {
        if (!thread_.joinable()) return;
        server_.stop();
        for (int i = 0; !ended_ && i < 500; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!ended_) nudge();
        }
        thread_.join();
    }

private:
    void nudge() const {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<std::uint16_t>(port_));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::close(fd);
    }

    httplib::Server& server_;
    int port_ = 0;
    std::atomic<bool> ended_{true};
    std::thread thread_;
};

}  // namespace tdv::test

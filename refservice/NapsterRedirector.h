#pragma once
// A Napster redirector for tests and the demo: each connection is told one Napster server,
// "address:port" and a newline, the configured ones in turn, and then closed.
#include "refservice/TcpListener.h"

#include <string>
#include <thread>
#include <vector>

namespace tdv::refservice {

struct RedirectorConfig {
    std::string listenHost = "127.0.0.1";
    int listenPort = 8875;  // 0: any free port
    // The client refuses "127.0.0.1", so the default names another loopback address.
    std::vector<std::string> servers = {"127.0.0.2:8888"};
};

class NapsterRedirector {
public:
    explicit NapsterRedirector(RedirectorConfig config) : config_(std::move(config)) {}
    ~NapsterRedirector() { stop(); }
    NapsterRedirector(const NapsterRedirector&) = delete;
    NapsterRedirector& operator=(const NapsterRedirector&) = delete;

    bool open(std::string& error) { return listener_.open(config_.listenHost, config_.listenPort, 16, error); }
    int port() const { return listener_.port; }
    std::string listenAddress() const { return listener_.listenAddress(); }
    void start();  // the accept loop on a thread of its own
    void stop();

private:
    void acceptLoop();

    const RedirectorConfig config_;
    TcpListener listener_;
    std::thread thread_;
    std::size_t next_ = 0;  // accept thread only
};

}  // namespace tdv::refservice

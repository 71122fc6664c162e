#pragma once
// The port-probe server: tells a connecting client which ports to try, and for
// each port the client has opened connects back to the address the probe
// connection came from and sends the port number, so the client learns which
// of its ports can be reached from here.
//
// Dialogue, every number a probe integer: the server sends N, the number of
// candidates; the client sends an index i (0..N-1) and the server answers with
// candidate i; the client sends -1 and that candidate, and the server connects
// back to it and sends it; the client sends -2 when done, or closes.
#include "platform/Socket.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tdv::refservice {

struct ProbeConfig {
    std::string listenHost = "127.0.0.1";
    int listenPort = 8885;  // 0: any free port
    std::vector<std::uint16_t> candidatePorts = {8886, 8887, 8888, 8889};
    // Each integer must arrive whole within this. The client waits 5000 ms after
    // asking for a connection back before it sends its next integer.
    std::uint64_t fieldTimeoutMs = 15000;
    // A connection back that takes longer would land after the client stopped listening.
    std::uint64_t connectTimeoutMs = 4000;
    std::size_t maxConnections = 64;  // further clients are closed at once
};

class ProbeServer {
public:
    explicit ProbeServer(ProbeConfig config);
    ~ProbeServer();
    ProbeServer(const ProbeServer&) = delete;
    ProbeServer& operator=(const ProbeServer&) = delete;

    bool open(std::string& error);  // binds and listens
    int port() const { return port_; }
    std::string listenAddress() const;
    void start();  // the accept loop on a thread of its own
    // Ends the accept loop and every dialogue, and waits for their threads.
    void stop();

private:
    void acceptLoop();
    void serve(platform::TcpSocket connection, const std::string& peer);
    // Connects to peer:port and sends the port.
    void connectBack(const std::string& peer, std::uint16_t port) const;

    const ProbeConfig config_;
    std::string address_;  // the dotted listen address
    platform::TcpSocket listener_;
    int port_ = -1;
    std::thread acceptThread_;

    std::mutex mutex_;
    std::condition_variable ended_;
    std::set<platform::TcpSocket*> connections_;
    std::size_t running_ = 0;  // dialogue threads not yet ended
    bool stopping_ = false;
};

}  // namespace tdv::refservice

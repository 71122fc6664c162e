#include "refservice/NapsterRedirector.h"

namespace tdv::refservice {

NapsterRedirector::NapsterRedirector(RedirectorConfig config) : config_(std::move(config)) {}

NapsterRedirector::~NapsterRedirector() { stop(); }

bool NapsterRedirector::open(std::string& error) {
    const auto address = platform::resolveIPv4(config_.listenHost);
    if (!address || config_.listenPort < 0 || config_.listenPort > 65535 ||
        !listener_.bind(*address, static_cast<std::uint16_t>(config_.listenPort)) || !listener_.listen(16)) {
        error = "cannot listen on " + config_.listenHost + ":" + std::to_string(config_.listenPort);
        listener_.close();
        return false;
    }
    address_ = *address;
    port_ = listener_.localPort();
    return true;
}

std::string NapsterRedirector::listenAddress() const { return address_ + ":" + std::to_string(port_); }

void NapsterRedirector::start() {
    if (port_ < 0 || thread_.joinable()) return;
    thread_ = std::thread([this] { acceptLoop(); });
}

void NapsterRedirector::stop() {
    listener_.shutdown();
    if (thread_.joinable()) thread_.join();
    listener_.close();
}

void NapsterRedirector::acceptLoop() {
    for (;;) {
        platform::TcpSocket connection = listener_.accept();
        if (!connection.valid()) return;
        if (config_.servers.empty()) continue;  // closed unanswered
        // One short send: a client that never reads cannot hold the loop past the time-out.
        connection.setSendTimeout(1000);
        connection.sendAll(config_.servers[next_++ % config_.servers.size()] + "\n");
    }
}

}  // namespace tdv::refservice

#include "refservice/ProbeServer.h"

#include "refservice/ProbeWire.h"

#include <system_error>

namespace tdv::refservice {

ProbeServer::ProbeServer(ProbeConfig config) : config_(std::move(config)) {}

ProbeServer::~ProbeServer() { stop(); }

bool ProbeServer::open(std::string& error) {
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

std::string ProbeServer::listenAddress() const { return address_ + ":" + std::to_string(port_); }

void ProbeServer::start() {
    if (port_ < 0 || acceptThread_.joinable()) return;
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

void ProbeServer::stop() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        stopping_ = true;
        for (platform::TcpSocket* s : connections_) s->shutdown();
    }
    listener_.shutdown();
    if (acceptThread_.joinable()) acceptThread_.join();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ended_.wait(lock, [this] { return running_ == 0; });
    }
    listener_.close();
}

void ProbeServer::acceptLoop() {
    for (;;) {
        std::string peer;
        platform::TcpSocket connection = listener_.accept(&peer);
        if (!connection.valid()) return;  // shut down, or the listener broke
        std::lock_guard<std::mutex> guard(mutex_);
        if (stopping_) return;
        if (running_ >= config_.maxConnections) continue;  // closed as it goes out of scope
        try {
            std::thread([this, c = std::move(connection), peer]() mutable { serve(std::move(c), peer); }).detach();
            ++running_;
        } catch (const std::system_error&) {
            // No thread to be had: this client is turned away like one over the limit.
        }
    }
}

void ProbeServer::serve(platform::TcpSocket connection, const std::string& peer) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!stopping_) connections_.insert(&connection);
        else connection.shutdown();
    }
    const auto& candidates = config_.candidatePorts;
    const int count = static_cast<int>(candidates.size());
    // A well-behaved client sends at most an index, -1 and the port for each
    // candidate, and a final -2: no dialogue lasts longer than that many fields.
    std::size_t fieldsLeft = 3 * candidates.size() + 1;
    int offered = -1;  // the candidate last answered, until a connection back to it
    bool open = sendProbeInteger(connection, count);
    while (open && fieldsLeft-- > 0) {
        const auto value = receiveProbeInteger(connection, config_.fieldTimeoutMs);
        if (!value) break;
        if (*value >= 0 && *value < count) {
            offered = candidates[static_cast<std::size_t>(*value)];
            open = sendProbeInteger(connection, offered);
        } else if (*value == -1 && fieldsLeft-- > 0) {
            // Only the port just offered, once: the server never connects anywhere a client names.
            const auto port = receiveProbeInteger(connection, config_.fieldTimeoutMs);
            if (!port || offered < 0 || *port != offered) break;
            connectBack(peer, static_cast<std::uint16_t>(offered));
            offered = -1;
        } else {
            break;  // -2 ends the dialogue; anything else is not part of it
        }
    }
    std::lock_guard<std::mutex> guard(mutex_);
    connections_.erase(&connection);
    connection.close();
    --running_;
    ended_.notify_all();
}

void ProbeServer::connectBack(const std::string& peer, std::uint16_t port) const {
    platform::TcpSocket echo;
    if (!echo.create() || !echo.setSendTimeout(config_.connectTimeoutMs) || !echo.connect(peer, port)) return;
    sendProbeInteger(echo, port);
}

}  // namespace tdv::refservice

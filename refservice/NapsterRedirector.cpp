#include "refservice/NapsterRedirector.h"

namespace tdv::refservice {

void NapsterRedirector::start() {
    if (listener_.port < 0 || thread_.joinable()) return;
    thread_ = std::thread([this] { acceptLoop(); });
}

void NapsterRedirector::stop() {
    listener_.socket.shutdown();
    if (thread_.joinable()) thread_.join();
    listener_.socket.close();
}

void NapsterRedirector::acceptLoop() {
    for (;;) {
        platform::TcpSocket connection = listener_.socket.accept();
        if (!connection.valid()) return;
        if (config_.servers.empty()) continue;  // closed unanswered
        // One short send: a client that never reads cannot hold the loop past the time-out.
        connection.setSendTimeout(1000);
        connection.sendAll(config_.servers[next_++ % config_.servers.size()] + "\n");
    }
}

}  // namespace tdv::refservice

/*
 * Resolves the host, binds and listens, and fills in the address and port members only once all
 * three have succeeded.
 */
#include "refservice/TcpListener.h"

namespace tdv::refservice {

bool TcpListener::open(const std::string& host, int wantedPort, int backlog, std::string& error) {
    const auto resolved = platform::resolveIPv4(host);
    if (!resolved || wantedPort < 0 || wantedPort > 65535 ||
        !socket.bind(*resolved, static_cast<std::uint16_t>(wantedPort)) || !socket.listen(backlog)) {
        error = "cannot listen on " + host + ":" + std::to_string(wantedPort);
        socket.close();
        return false;
    }
    address = *resolved;
    // Read back from the socket because a wanted port of 0 lets the system choose.
    port = socket.localPort();
    return true;
}

}  // namespace tdv::refservice

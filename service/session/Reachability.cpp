#include "service/session/Reachability.h"

#include "platform/Deployment.h"
#include "platform/Socket.h"

namespace tdv::service {

namespace {

constexpr std::uint16_t WebPort = 80;

bool isLoopback(const std::string& dotted) { return dotted.rfind("127.", 0) == 0; }

// Stands in for "is an internet connection configured": some interface other than
// loopback has an address, unless the service itself lives on this machine.
bool networkConfigured(const std::string& serviceAddress) {
    if (isLoopback(serviceAddress)) return true;
    std::string local = platform::localIPv4Address();
    return !local.empty() && !isLoopback(local);
}

bool reachable(std::uint64_t connectRealMs) {
    const auto d = platform::deployment();
    platform::HostPort target = platform::splitHostPort(d->DefaultServiceHost, WebPort);
    std::string address = platform::resolveIPv4(target.host).value_or(d->FallbackServiceAddress);
    if (address.empty()) return false;
    if (!networkConfigured(address)) return false;
    platform::TcpSocket socket;
    if (!socket.create()) return false;
    // The send time-out bounds connect() as well; 0 leaves the system's own.
    if (connectRealMs > 0 && !socket.setSendTimeoutRealMs(connectRealMs)) return false;
    bool ok = socket.connect(address, target.port);
    socket.close();
    return ok;
}

}  // namespace

bool CheckServiceReachable() { return reachable(0); }
bool CheckServiceReachable(std::uint64_t connectRealMs) { return reachable(connectRealMs == 0 ? 1 : connectRealMs); }

}  // namespace tdv::service

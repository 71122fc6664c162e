#include "platform/LocalAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/route.h>
#include <netinet/in.h>

#include <cstdlib>
#include <sstream>

#include "platform/Files.h"

namespace tdv::platform {

namespace {

constexpr std::uint64_t MaxRouteTableBytes = 1024 * 1024;

bool isLoopbackText(const std::string& dotted) { return dotted.rfind("127.", 0) == 0; }

std::vector<InterfaceAddress> interfaceAddresses() {
    std::vector<InterfaceAddress> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return found;
    for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET || !ifa->ifa_name) continue;
        char text[INET_ADDRSTRLEN] = {};
        const in_addr addr = reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr)->sin_addr;
        if (!::inet_ntop(AF_INET, &addr, text, sizeof text)) continue;
        found.push_back({ifa->ifa_name, text});
    }
    ::freeifaddrs(list);
    return found;
}

}  // namespace

std::string defaultRouteInterface(const std::string& routeTable) {
    std::istringstream in(routeTable);
    std::string line;
    std::getline(in, line);  // column titles
    std::string best;
    long bestMetric = -1;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
        if (!(fields >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
        if (dest != "00000000" || mask != "00000000") continue;
        const unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
        if (!(f & RTF_UP)) continue;
        const long m = std::strtol(metric.c_str(), nullptr, 10);
        if (bestMetric < 0 || m < bestMetric) {
            best = iface;
            bestMetric = m;
        }
    }
    return best;
}

std::string chooseLocalIPv4(const std::string& routeTable, const std::vector<InterfaceAddress>& addresses) {
    const std::string routed = defaultRouteInterface(routeTable);
    if (!routed.empty()) {
        for (const auto& a : addresses)
            if (a.interface == routed) return a.address;
    }
    for (const auto& a : addresses)
        if (!isLoopbackText(a.address)) return a.address;
    return "127.0.0.1";
}

std::string localIPv4Address() {
    return chooseLocalIPv4(readFile("/proc/net/route", MaxRouteTableBytes).value_or(std::string()),
                           interfaceAddresses());
}

}  // namespace tdv::platform

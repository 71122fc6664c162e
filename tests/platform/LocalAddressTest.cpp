#include "platform/LocalAddress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tdv::platform {
namespace {

const std::string Titles = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// One /proc/net/route line: flags 0003 (up, gateway) unless given.
std::string route(const std::string& iface, const std::string& dest, const std::string& mask, int metric,
                  const std::string& flags = "0003") {
    return iface + "\t" + dest + "\t0100000A\t" + flags + "\t0\t0\t" + std::to_string(metric) + "\t" + mask +
           "\t0\t0\t0\n";
}

const std::vector<InterfaceAddress> Interfaces{
    {"lo", "127.0.0.1"}, {"eth0", "10.0.0.5"}, {"wlan0", "192.168.1.7"}, {"docker0", "172.17.0.1"}};

TEST(LocalAddressTest, TheDefaultRouteChoosesTheInterface) {
    struct Case {
        const char* what;
        std::string table;
        std::vector<InterfaceAddress> interfaces;
        std::string expected;
    } cases[] = {
        {"the default route's interface, not the first one listed",
         Titles + route("docker0", "000011AC", "0000FFFF", 0) + route("wlan0", "00000000", "00000000", 600),
         Interfaces, "192.168.1.7"},
        {"the lowest metric among two default routes",
         Titles + route("wlan0", "00000000", "00000000", 600) + route("eth0", "00000000", "00000000", 100),
         Interfaces, "10.0.0.5"},
        {"a default route that is down does not count",
         Titles + route("eth0", "00000000", "00000000", 100, "0002") + route("wlan0", "00000000", "00000000", 600),
         Interfaces, "192.168.1.7"},
        {"a route with destination 0 but a mask is no default route",
         Titles + route("wlan0", "00000000", "000000FF", 0), Interfaces, "10.0.0.5"},
        {"no default route: the first address outside loopback", Titles + route("docker0", "000011AC", "0000FFFF", 0),
         Interfaces, "10.0.0.5"},
        {"an empty table, as without /proc", "", Interfaces, "10.0.0.5"},
        {"a default route through an interface without IPv4: the first other address",
         Titles + route("tun0", "00000000", "00000000", 0), Interfaces, "10.0.0.5"},
        {"only loopback", Titles + route("eth0", "00000000", "00000000", 0), {{"lo", "127.0.0.1"}}, "127.0.0.1"},
        {"no interfaces at all", Titles, {}, "127.0.0.1"},
        {"short and garbled lines are passed over",
         Titles + "eth0 00000000\n" + "garbage\n" + route("wlan0", "00000000", "00000000", 5), Interfaces,
         "192.168.1.7"},
    };
    for (const Case& c : cases) EXPECT_EQ(chooseLocalIPv4(c.table, c.interfaces), c.expected) << c.what;
}

TEST(LocalAddressTest, TheTitleLineIsNeverARoute) {
    // A table whose first line happens to look like a default route: it is the titles.
    EXPECT_EQ(defaultRouteInterface(route("eth0", "00000000", "00000000", 0)), "");
    EXPECT_EQ(defaultRouteInterface(Titles + route("eth0", "00000000", "00000000", 0)), "eth0");
}

}  // namespace
}  // namespace tdv::platform

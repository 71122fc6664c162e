#pragma once
// The IPv4 address peers can reach this machine on, read from the interfaces alone: no
// name is looked up, so a host name missing from /etc/hosts never waits on DNS.
#include <string>
#include <vector>

namespace tdv::platform {

struct InterfaceAddress {
    std::string interface;  // "eth0"
    std::string address;    // dotted quad
};

// The interface of the default route in a /proc/net/route table: the lowest metric
// among the routes that are up with destination and mask 0; empty when there is none.
std::string defaultRouteInterface(const std::string& routeTable);

// The address of the default route's interface, else the first address outside
// 127.0.0.0/8, else "127.0.0.1".
std::string chooseLocalIPv4(const std::string& routeTable, const std::vector<InterfaceAddress>& addresses);

// chooseLocalIPv4 over this machine's route table and interfaces.
std::string localIPv4Address();

}  // namespace tdv::platform

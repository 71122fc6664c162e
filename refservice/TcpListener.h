#pragma once
// The listening socket of one of the service's plain TCP servers.
#include "platform/Socket.h"

#include <string>

namespace tdv::refservice {

struct TcpListener {
    platform::TcpSocket socket;
    std::string address;  // dotted
    int port = -1;        // -1 until open

    // host: a name or dotted address; port 0 for any free one. False, with `error` set,
    // when the address cannot be had.
    bool open(const std::string& host, int wantedPort, int backlog, std::string& error);
    std::string listenAddress() const { return address + ":" + std::to_string(port); }
};

}  // namespace tdv::refservice

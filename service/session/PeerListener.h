#pragma once
// What the session needs of the peer listener: open it (with its port probe) before each
// login, close it on a reconnect. The transfer engine implements it; tests script it.
#include <cstdint>
#include <string>

namespace tdv::service {

struct PeerListenerResult {
    bool opened = false;
    std::string address;  // dotted quad
    std::uint16_t port = 0;
    bool behindFirewall = true;  // peers cannot reach us unless a probe said otherwise
};

class PeerListener {
public:
    virtual ~PeerListener() = default;
    virtual PeerListenerResult open() = 0;
    virtual void close() = 0;
};

}  // namespace tdv::service

#pragma once
// Opening and closing the peer listener, as the session and reconnect routines need it.
#include <cstdint>
#include <functional>
#include <string>

namespace tdv::service {

struct PeerListenerResult {
    bool opened = false;
    std::string address;  // dotted quad
    std::uint16_t port = 0;
    bool behindFirewall = true;  // peers cannot reach us unless a probe said otherwise
};

// null restores the default: no listener (reports failure, behind a firewall).
void setPeerListener(std::function<PeerListenerResult()> open, std::function<void()> close);
PeerListenerResult openPeerListener();
void closePeerListener();

}  // namespace tdv::service

#pragma once
// Opening and closing the peer listener, as the session and reconnect routines need it.
#include <functional>

#include "service/PeerListener.h"

namespace tdv::service {

// null restores the default: no listener (reports failure, behind a firewall).
void setPeerListener(std::function<PeerListenerResult()> open, std::function<void()> close);
PeerListenerResult openPeerListener();
void closePeerListener();

}  // namespace tdv::service

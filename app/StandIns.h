#pragma once
// What the session is handed for the parts of the program that are not built yet: no
// peer listener (the session goes on behind a firewall), updates and relayed requests
// that are left alone, and a transfer list in which no transfer is ever selected.
#include "platform/Socket.h"
#include "service/ChatNeeds.h"
#include "service/PeerListener.h"
#include "service/SessionNeeds.h"

namespace tdv::app {

// Reports what a failed opening does: this machine's address, port 0, behind a firewall.
class NoPeerListener final : public service::PeerListener {
public:
    service::PeerListenerResult open() override { return {false, platform::localIPv4Address(), 0, true}; }
    void close() override {}
};

class NoUpdates final : public service::UpdateRunner {
public:
    void RunUpdate(bool) override {}
};

// The Chat button then invites nobody: the room opens with no peer.
class NoSelectedTransfer final : public service::SelectedTransferPeer {
public:
    Selection selectedPeer() override { return {}; }
};

class NoPushRequests final : public service::PushRequestHandler {
public:
    void handlePushRequests(int, std::string) override {}
};

}  // namespace tdv::app

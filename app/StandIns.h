#pragma once
// What the session is handed for the parts of the program that are not built yet:
// a transfer list in which no transfer is ever selected.
#include "service/chat/ChatNeeds.h"
#include "service/session/SessionNeeds.h"

namespace tdv::app {

// The Chat button then invites nobody: the room opens with no peer.
class NoSelectedTransfer final : public service::SelectedTransferPeer {
public:
    Selection selectedPeer() override { return {}; }
};

}  // namespace tdv::app

#pragma once
// What the session is handed for the parts of the program that are not built yet: no
// peer listener (the session goes on behind a firewall), and chat invitations and
// relayed requests that are left alone.
#include "platform/Socket.h"
#include "service/PeerListener.h"
#include "service/SessionNeeds.h"

namespace tdv::app {

// Reports what a failed opening does: this machine's address, port 0, behind a firewall.
class NoPeerListener final : public service::PeerListener {
public:
    service::PeerListenerResult open() override { return {false, platform::localIPv4Address(), 0, true}; }
    void close() override {}
};

class NoChatPrompt final : public service::ChatPrompter {
public:
    void ChatPromptThread(std::string) override {}
};

class NoPushRequests final : public service::PushRequestHandler {
public:
    void handlePushRequests(int, std::string) override {}
};

}  // namespace tdv::app

#pragma once
// What the session is handed for the parts of the program that are not built yet: no
// peer listener (the session goes on behind a firewall), and updates, chat invitations
// and relayed requests that are noted in the history and otherwise left alone.
#include "core/History.h"
#include "service/PeerListener.h"
#include "service/SessionNeeds.h"

namespace tdv::app {

class NoPeerListener final : public service::PeerListener {
public:
    service::PeerListenerResult open() override { return {}; }
    void close() override {}
};

class NoUpdates final : public service::UpdateRunner {
public:
    void RunUpdate(bool) override {}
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

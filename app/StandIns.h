#pragma once
// What the session is handed for the parts of the program that are not built yet:
// updates and chat invitations that are left alone.
#include "service/SessionNeeds.h"

namespace tdv::app {

class NoUpdates final : public service::UpdateRunner {
public:
    void RunUpdate(bool) override {}
};

class NoChatPrompt final : public service::ChatPrompter {
public:
    void ChatPromptThread(std::string) override {}
};

}  // namespace tdv::app

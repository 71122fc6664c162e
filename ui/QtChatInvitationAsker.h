#pragma once
// Asks the chat invitation on the GUI thread for a worker, which waits for the answer.
// Each invitation is a window of its own, so several can be open at once and each
// answers on its own.
#include "platform/Clock.h"
#include "service/chat/ChatNeeds.h"

#include <string>

namespace tdv::ui {

class QtChatInvitationAsker final : public service::ChatInvitationAsker {
public:
    // The dialog ticks every second of the clock's program time.
    explicit QtChatInvitationAsker(platform::Clock& clock) : clock_(clock) {}
    // No (without asking) when there is no application, or it goes away before the answer.
    service::InvitationAnswer askToJoin(const std::string& invitationText) override;

private:
    platform::Clock& clock_;
};

}  // namespace tdv::ui

#pragma once
// The invitation the heartbeat starts when members wait in the chat room for this one.
#include "core/SessionValues.h"
#include "service/chat/Chat.h"
#include "service/chat/ChatNeeds.h"
#include "service/session/SessionNeeds.h"

#include <string>

namespace tdv::service {

class ChatPrompt final : public ChatPrompter {
public:
    ChatPrompt(Chat& chat, ChatInvitationAsker& asker, core::SessionValues& values)
        : chat_(chat), asker_(asker), values_(values) {}

    // On the thread the heartbeat started for it: asks, and on Yes joins the room; the
    // refusal turns invitations off for good.
    void ChatPromptThread(std::string list) override;

private:
    Chat& chat_;
    ChatInvitationAsker& asker_;
    core::SessionValues& values_;
};

std::string invitationText(const std::string& waitingList);

}  // namespace tdv::service

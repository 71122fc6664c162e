#include "service/chat/ChatPrompt.h"

namespace tdv::service {

std::string invitationText(const std::string& waitingList) {
    return "The following users are waiting to chat with you:\n" + waitingList +
           "\nDo you want join them in the chat room ?";
}

void ChatPrompt::ChatPromptThread(std::string list) {
    switch (asker_.askToJoin(invitationText(list))) {
        case InvitationAnswer::Yes: {
            // The identity as it is when the member answers, which may be long after the beat.
            const core::SessionValues::Identity me = values_.identity();
            chat_.JoinChat(me.memberName, me.memberPassword);
            break;
        }
        case InvitationAnswer::NoMoreInvitations: chat_.refuseInvitations(); break;
        case InvitationAnswer::No: break;
    }
}

}  // namespace tdv::service

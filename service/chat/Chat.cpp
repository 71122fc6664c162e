#include "service/chat/Chat.h"

#include "core/OpenInBrowser.h"
#include "platform/Deployment.h"
#include "service/http/ReplyText.h"
#include "service/http/ServiceRequest.h"

namespace tdv::service {

namespace {

core::MsgAnswer ask(core::Prompts* prompts, const std::string& text, core::MsgIcon icon, core::MsgButtons buttons) {
    if (!prompts) return buttons == core::MsgButtons::YesNo ? core::MsgAnswer::No : core::MsgAnswer::Ok;
    return prompts->messageBox(text, icon, buttons);
}

// Stands for the password in every address a person or a log may read.
constexpr const char* PasswordShown = "***";

std::string serviceAddress(const std::string& path) {
    return "http://" + platform::deployment()->DefaultServiceHost + path;
}

}  // namespace

std::string chatQuery(const std::string& memberId, const std::string& password, const std::string& peerPart) {
    return "MyTolvId=" + memberId + "&Password=" + password + "&HisUserId=" + peerPart;
}

std::string chatRoomAddress(const std::string& query) { return serviceAddress(ChatPagePath) + "?" + query; }

std::string Chat::replyStatus(const std::string& objectPath, const std::string& verb, const std::string& body,
                              std::size_t maxBytes) {
    try {
        ServiceRequest request(c_.clock, c_.values);
        request.Open(objectPath, verb);
        if (!request.Send(verb == "POST" ? FormContentTypeHeader : "", body)) return {};
        return replyStatusOf(readReplyText(request, maxBytes));
    } catch (const ServiceError&) {
        return {};
    }
}

void Chat::SendAcceptChat() {
    const bool accept = c_.settings.current()->settings.ChatAccept;
    replyStatus(AcceptChatPath, "POST", "UserID=" + c_.values.sessionUserId() + "&AcceptChat=" + (accept ? "1" : "0"),
                ChatStatusReadBytes);
}

bool Chat::CanReceiveChat(const std::string& peerUserId) {
    return replyStatus(CheckChatPath, "POST", "UserID=" + peerUserId, ChatStatusReadBytes) == "Ok";
}

bool Chat::IsInChat(const std::string& memberId) {
    return replyStatus(InChatPath, "POST", "UserID=" + memberId, ChatStatusReadBytes) == "Yes";
}

void Chat::SendChatRequest(const std::string& query, const std::string& peerName) {
    const std::string status = replyStatus(std::string(RequestChatPath) + "?" + query, "GET", {}, ChatRequestReadBytes);
    if (status == "Ok" && !peerName.empty())
        ask(c_.prompts, "Tolver " + peerName + " has been requested to join you in the chat room", core::MsgIcon::Information,
            core::MsgButtons::Ok);
}

void Chat::openChatRoom(const std::string& memberId, const std::string& password, const std::string& peerPart) {
    // The service's page logs the member in from the query, so the address carries the
    // password; only the masked form may reach the history log.
    core::OpenInBrowser(chatRoomAddress(chatQuery(memberId, password, peerPart)),
                        chatRoomAddress(chatQuery(memberId, PasswordShown, peerPart)));
}

void Chat::JoinChat(const std::string& memberId, const std::string& password) {
    if (!IsInChat(memberId) || !c_.windows.FindChatWindow()) openChatRoom(memberId, password, "None");
}

void Chat::RequestChat(const std::string& memberId, const std::string& password,
                       const std::optional<ChatPeer>& peer) {
    std::string peerPart = "None";
    if (peer) {
        if (!CanReceiveChat(peer->userId)) {
            ask(c_.prompts, "The tolver you selected is not accepting messages at this time", core::MsgIcon::Warning,
                core::MsgButtons::Ok);
            return;
        }
        peerPart = peer->userId + "&HisTolvId=" + peer->name;
    }
    if (IsInChat(memberId)) {
        if (auto window = c_.windows.FindChatWindow()) {
            SendChatRequest(chatQuery(memberId, password, peerPart), peer ? peer->name : std::string());
            // The message box took the front; the room goes back on top of it.
            c_.windows.bringToFront(*window);
            return;
        }
    }
    openChatRoom(memberId, password, peerPart);
}

void Chat::OnChatButton(SelectedTransferPeer& selection) {
    const core::SessionValues::Identity me = c_.values.identity();
    if (me.memberName == GuestMemberName) {
        if (ask(c_.prompts, "Sorry, but chat is only available to registered users.\nRegistering is fast, free, and easy!\n"
                "Do you want to register now?",
                core::MsgIcon::Question, core::MsgButtons::YesNo) == core::MsgAnswer::Yes)
            core::OpenInBrowser(serviceAddress(SignupPagePath));
        return;
    }
    const SelectedTransferPeer::Selection selected = selection.selectedPeer();
    if (selected.rowSelected && !selected.peer) return;  // the row's transfer has just ended
    RequestChat(me.memberName, me.memberPassword, selected.peer);
}

void Chat::refuseInvitations() {
    // Saved before the service is asked, so a slow or failing request cannot lose the choice.
    c_.settings.update([](core::SettingsStore& s) {
        s.settings.ChatAccept = false;
        s.SaveSettings();
    });
    SendAcceptChat();
}

}  // namespace tdv::service

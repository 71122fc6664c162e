#pragma once
// The chat room around the service's web chat: whether other members may invite this
// one, whether a member or a peer can chat, opening the room in the browser (or
// bringing its window to the front), inviting a transfer's peer, and the Chat button.
// Every operation runs on the thread that calls it and waits for its requests.
#include "core/SessionValues.h"
#include "core/Settings.h"
#include "core/UiInterfaces.h"
#include "platform/Clock.h"
#include "service/chat/ChatNeeds.h"

#include <cstddef>
#include <optional>
#include <string>

namespace tdv::service {

inline constexpr const char* ChatWindowTitle = "Tolvane Chat";
inline constexpr const char* AcceptChatPath = "/stuff/tdv/MP3acceptChat.asp";
inline constexpr const char* CheckChatPath = "/stuff/tdv/MP3checkChat.asp";
inline constexpr const char* InChatPath = "/stuff/tdv/MP3inChat.asp";
inline constexpr const char* RequestChatPath = "/stuff/tdv/mp3RequestChat.asp";
inline constexpr const char* ChatPagePath = "/stuff/LoginAndEnterChat.asp";
inline constexpr const char* SignupPagePath = "/stuff/signup.asp";
inline constexpr const char* GuestMemberName = "Visitor";
// The one read each reply gets: the status pages, and the invitation request.
inline constexpr std::size_t ChatStatusReadBytes = 2047;
inline constexpr std::size_t ChatRequestReadBytes = 2048;

struct ChatCollaborators {
    platform::Clock& clock;
    core::SessionValues& values;
    core::SettingsStore& settings;
    ChatWindowFinder& windows;
    core::Prompts* prompts;  // the message boxes; null without windows: Ok, and No to a question
};

class Chat {
public:
    explicit Chat(ChatCollaborators c) : c_(c) {}

    // Tells the service whether this member takes invitations (ChatAccept); the reply is ignored.
    void SendAcceptChat();
    bool CanReceiveChat(const std::string& peerUserId);  // status "Ok"
    bool IsInChat(const std::string& memberId);          // status "Yes"
    // Asks the service to invite the peer into the room; with status "Ok" and a peer name
    // the member is told so.
    void SendChatRequest(const std::string& query, const std::string& peerName);
    // Opens the room for this member, unless the member is in it and its window was found.
    void JoinChat(const std::string& memberId, const std::string& password);
    // Opens the room and invites the peer, if any.
    void RequestChat(const std::string& memberId, const std::string& password, const std::optional<ChatPeer>& peer);
    // The main window's Chat button: guests are offered the sign-up page; members invite
    // the selected transfer's peer (or nobody).
    void OnChatButton(SelectedTransferPeer& selection);
    // "I don't want to be invited to chat": ChatAccept off and saved, then the service told.
    void refuseInvitations();

private:
    // The reply's status (the text before its first "?"); empty when the request failed.
    std::string replyStatus(const std::string& objectPath, const std::string& verb, const std::string& body,
                            std::size_t maxBytes);
    // peerPart: what follows "HisUserId=" in the query.
    void openChatRoom(const std::string& memberId, const std::string& password, const std::string& peerPart);

    ChatCollaborators c_;
};

// "MyTolvId=" id "&Password=" password "&HisUserId=" peerPart, values as they are.
std::string chatQuery(const std::string& memberId, const std::string& password, const std::string& peerPart);
// The chat page on DefaultServiceHost followed by "?" and the query.
std::string chatRoomAddress(const std::string& query);

}  // namespace tdv::service

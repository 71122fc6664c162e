#pragma once
// What the chat invitations need from the desktop and the windows. app/ passes the
// real ones in; tests pass scripted ones.
#include <cstdint>
#include <optional>
#include <string>

namespace tdv::service {

// The browser window that shows the chat room.
class ChatWindowFinder {
public:
    using Window = std::uint32_t;
    virtual ~ChatWindowFinder() = default;
    // The first top-level window whose title begins with ChatWindowTitle (case ignored),
    // restored when minimised and brought to the foreground; nothing when there is none.
    virtual std::optional<Window> FindChatWindow() = 0;
    virtual void bringToFront(Window window) = 0;
};

// The other member of a transfer.
struct ChatPeer {
    std::string userId;  // the peer's session user id
    std::string name;    // the peer's member name
};

// The transfer selected in the main window's list, for the Chat button. Callable from
// any thread.
class SelectedTransferPeer {
public:
    struct Selection {
        bool rowSelected = false;
        std::optional<ChatPeer> peer;  // the selected row's peer; empty when its transfer is gone
    };
    virtual ~SelectedTransferPeer() = default;
    virtual Selection selectedPeer() = 0;
};

// The invitation dialog. Asked from a worker thread, which waits for the answer.
enum class InvitationAnswer { Yes, No, NoMoreInvitations };
class ChatInvitationAsker {
public:
    virtual ~ChatInvitationAsker() = default;
    virtual InvitationAnswer askToJoin(const std::string& invitationText) = 0;
};

}  // namespace tdv::service

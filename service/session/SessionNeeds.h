#pragma once
// What the session needs from the other subsystems. app/ passes the real ones in;
// tests pass scripted ones. The peer listener's interface is in PeerListener.h.
#include <string>

namespace tdv::service {

// The share library's steps, in the order the session runs them.
class ShareLibraryForSession {
public:
    virtual ~ShareLibraryForSession() = default;
    // SharedFileCount := 0, visited folders cleared, cache loaded, SharedFolders scanned
    // (empty ones recorded), cache saved, AllFilesFolders scanned.
    virtual void rebuildLibrary() = 0;
    virtual bool uploadShareList() = 0;  // false after the attempts failed
    virtual int sharedFileCount() = 0;
    // Posts the leech report; the caller has already set the leech mode.
    virtual void sendLeechReport(bool sharesNothing) = 0;
    // ShareFolderThread's library work: cache loaded, folder scanned, list uploaded, cache saved.
    virtual void shareFolder(const std::string& folder) = 0;
};

// The update flow, mandatory or optional.
class UpdateRunner {
public:
    virtual ~UpdateRunner() = default;
    virtual void RunUpdate(bool mandatory) = 0;
};

// Thrown by RunUpdate when an update that has logged out fails (a network failure, a
// file that cannot be written, a program that fails its check). The thread that read the
// version news then starts ReconnectRoutine(0) on a new thread and ends: the login's
// session routine returns without logging in, the heartbeat thread gives up its flag first.
// After a network failure the reconnect starts at once; after a file that cannot be
// written or a program that fails its check (as every program does while the deployment
// carries no key) it waits the random 0 to 119 seconds of a failed login first, so news of
// a version that cannot be installed does not bring the prompt and the downloads back
// without a pause.
struct UpdateEndsThread {
    bool waitFirst = false;
};

// The chat invitation prompt (ChatPromptThread); runs on a thread of its own with its own
// copy of the list, so the heartbeat never waits for it.
class ChatPrompter {
public:
    virtual ~ChatPrompter() = default;
    virtual void ChatPromptThread(std::string list) = 0;
};

// The relayed transfer requests of a heartbeat reply, handed to the upload side, which
// owns the records text from then on.
class PushRequestHandler {
public:
    virtual ~PushRequestHandler() = default;
    virtual void handlePushRequests(int count, std::string records) = 0;
};

// The command channel's ticket that waits for the first login.
class SavedTicketHandler {
public:
    virtual ~SavedTicketHandler() = default;
    virtual void handleSavedTicket() = 0;  // after each login: hands a waiting ticket on, once
};

// Whether the transfer list still shows transfers (a reconnect waits for them).
class TransferListView {
public:
    virtual ~TransferListView() = default;
    virtual bool hasListedTransfers() = 0;
};

}  // namespace tdv::service

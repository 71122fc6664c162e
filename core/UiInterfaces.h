#pragma once
// The small interfaces through which the subsystems reach the windows. ui/
// implements them with Qt; tests implement them with scripted fakes.
#include "core/TransferEnd.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tdv::core {

// The history log. Texts carry their own "\r\n". Callable from any thread; never waits
// for the window; order of calls kept.
class HistorySink {
public:
    virtual ~HistorySink() = default;
    virtual void appendHistory(const std::string& text) = 0;
};

enum class MsgIcon { None, Information, Warning, Critical, Question };
enum class MsgButtons { Ok, OkCancel, YesNo };
enum class MsgAnswer { Ok, Cancel, Yes, No };

// Modal questions. A worker thread calling these blocks until the GUI thread has the
// answer; it must hold no lock that the GUI thread takes.
class Prompts {
public:
    virtual ~Prompts() = default;
    virtual MsgAnswer messageBox(const std::string& text, MsgIcon icon, MsgButtons buttons) = 0;
    // The first-run scan prompt: true for "Next >", false for the other button or closing.
    virtual bool askScanYesNo() = 0;
};

// A download of an earlier run whose file is not whole yet.
struct UnfinishedDownloadEntry {
    std::string name, folder, peer;
    std::uint64_t expectedSize = 0, bytesSoFar = 0;
};

// A transfer list row whose transfer has ended, as the list keeps it between runs.
struct EndedTransferRow {
    std::string name, folder, peer;
    std::string status;  // how the row said it ended
    std::uint64_t size = 0;
    TransferEnd end = TransferEnd::Failed;
    std::int64_t endTime = 0;  // seconds since the epoch
    bool upload = false;
    bool operator==(const EndedTransferRow&) const = default;
};

// What the windows start in the rest of the program.
class MenuActions {
public:
    virtual ~MenuActions() = default;
    virtual void openStartPage() = 0;               // Find Files: StartPageThread
    virtual void openChat() = 0;                    // the Chat button: OnChatButton
    virtual void exitProgram(bool withLogout) = 0;  // the exit steps

    // The options dialog's needs. sendNewOptions: the session's hand-off after the options
    // changed (SendNewOptions); sessionBusy: SessionBusy; checkMemberId: the service's verdict
    // on an id and password (blocking; true when the check could not be made);
    // sendAcceptChat: tells the service the ChatAccept setting.
    virtual void sendNewOptions() = 0;
    virtual bool sessionBusy() = 0;
    virtual bool checkMemberId(const std::string& memberId, const std::string& password) = 0;
    virtual void sendAcceptChat() = 0;

    // The downloads an earlier run left unfinished, listed when the main window opens.
    virtual std::vector<UnfinishedDownloadEntry> unfinishedDownloads() { return {}; }
    // Retry/Resume on a row of a download that did not finish: asks its peer for the rest
    // where the program still knows how to reach it, else opens the service's search.
    // Returns at once; the download, when it starts, gets a row of its own.
    virtual void resumeDownload(const std::string& folder, const std::string& name) {
        (void)folder;
        (void)name;
        openStartPage();
    }

    // The ended rows kept from earlier runs (oldest first), and the list's changes to them.
    virtual std::vector<EndedTransferRow> endedTransfers() { return {}; }
    virtual void transferEnded(const EndedTransferRow& row) { (void)row; }
    virtual void endedTransferRemoved(const EndedTransferRow& row) { (void)row; }
    virtual void endedTransfersCleared() {}
};

}  // namespace tdv::core

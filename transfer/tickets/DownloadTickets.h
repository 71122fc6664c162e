#pragma once
// The ticket handler: a download list becomes one transfer record per entry, each
// checked, its destination settled and queued for the dispatcher; a Napster download
// ticket becomes a record of the Napster kind; a Napster search goes to the gateway.
// Runs on the thread that received the ticket; the prompts it opens block that thread.
#include <string>

#include "transfer/downloads/DownloadSeams.h"

namespace tdv::core {
class HistorySink;
}

namespace tdv::transfer {

class DownloadDestination;
class DownloadWindows;
class LibraryForTransfers;
class LocalIdentity;
class PendingDownloads;
class TransferRecord;
struct UnfinishedDownload;

enum class ResumeOutcome {
    Started,       // queued, to resume at the bytes on disk
    Declined,      // the user said no, or was told why not
    NotResumable,  // nothing kept to reach the peer with, or it failed the ticket's checks
};

// The history line for a ticket of a kind this program does not handle; %s is its keyword.
inline constexpr const char* TicketNotHandledLine = "Tickets of the kind %s are not handled by this version\r\n";

struct TicketCollaborators {
    LocalIdentity& identity;
    core::HistorySink& history;
    LibraryForTransfers& library;
    DownloadWindows& windows;
    RelayRequester& relay;
    NapsterTickets& napster;
    DownloadDestination& destination;
    PendingDownloads& pending;
};

class DownloadTickets {
public:
    explicit DownloadTickets(const TicketCollaborators& with) : c_(with) {}

    void handleTicket(const std::string& ticket);
    // True, after telling the user (history line and notice), when the record's peer is
    // this client itself.
    bool rejectSelfDownload(TransferRecord& record);
    // An unfinished download of an earlier run, asked for again from the peer its ticket
    // named, with the checks a ticket's entry gets, into the folder it is in, at the bytes
    // it holds (as the overwrite prompt's Resume does, without the prompt).
    ResumeOutcome resumeDownload(const UnfinishedDownload& download);

private:
    void handleDownloadList(const std::string& ticket);
    // False when the rest of the ticket is not to be handled.
    bool handleEntry(TransferRef record);
    void handleNapsterDownload(const std::string& ticket);
    void notHandled(const char* keyword);
    void queue(TransferRef record);
    void start(TransferRef record);  // shown, the relay asked for where needed, queued

    TicketCollaborators c_;
};

}  // namespace tdv::transfer

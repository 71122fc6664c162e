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

private:
    void handleDownloadList(const std::string& ticket);
    // False when the rest of the ticket is not to be handled.
    bool handleEntry(TransferRef record);
    void handleNapsterDownload(const std::string& ticket);
    void notHandled(const char* keyword);
    void queue(TransferRef record);

    TicketCollaborators c_;
};

}  // namespace tdv::transfer

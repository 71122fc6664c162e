#pragma once
// The download flow put together: the ticket handler, the destination rules, the pending
// queue and the dispatcher with its download threads. One per program; app/ builds it
// with the engine and hands it every ticket.
#include <string>

#include "platform/Clock.h"
#include "transfer/downloads/DownloadDestination.h"
#include "transfer/downloads/DownloadDispatcher.h"
#include "transfer/tickets/DownloadTickets.h"
#include "transfer/downloads/DownloadSeams.h"
#include "transfer/downloads/PendingDownloads.h"

namespace tdv::core {
class HistorySink;
class SettingsStore;
}  // namespace tdv::core

namespace tdv::transfer {

class DirectDownload;
class DownloadWindows;
class FileReceiver;
class LibraryForTransfers;
class LocalIdentity;
class TransferList;

struct DownloadFlowCollaborators {
    platform::Clock& clock;
    core::SettingsStore& settings;
    LocalIdentity& identity;
    core::HistorySink& history;
    LibraryForTransfers& library;
    TransferList& list;
    DownloadWindows& windows;
    FolderSharing& sharing;          // the session's ShareFolderThread
    RelayRequester& relay;           // the service's relay request
    NapsterTickets& napster;         // the Napster gateway
    DirectDownload& directDownload;  // the engine's
    FileReceiver& receiver;          // the receive loop
};

class DownloadFlow {
public:
    explicit DownloadFlow(const DownloadFlowCollaborators& with);

    // Every ticket: a download list, a Napster download or a Napster search.
    void handleTicket(const std::string& ticket) { tickets_.handleTicket(ticket); }
    // The dispatcher belongs to the main window: started when it opens (at start-up
    // without windows).
    void startDispatcher() { dispatcher_.start(); }

    DownloadTickets& tickets() { return tickets_; }
    DownloadDestination& destination() { return destination_; }
    PendingDownloads& pending() { return pending_; }
    DownloadDispatcher& dispatcher() { return dispatcher_; }

private:
    PendingDownloads pending_;
    DownloadDestination destination_;
    DownloadTickets tickets_;
    DownloadDispatcher dispatcher_;  // last: its threads use everything above
};

}  // namespace tdv::transfer

#pragma once
// What the download flow hands to other parts of the program: the relay request to the
// service, the scan of a newly chosen download folder, and the Napster gateway's
// tickets. app/ implements them; tests script them.
#include "service/session/RelayRequest.h"

#include <string>

#include "transfer/records/TransferRef.h"

namespace tdv::transfer {

// Asks the service to have a peer that cannot accept connections push a file here (the
// service session's request). Fire and forget: the caller is never told how it went.
using RelayRequester = service::RelayRequester;

// The session's ShareFolderThread: scans a folder and uploads the share list, on a
// thread of its own; does not wait.
class FolderSharing {
public:
    virtual ~FolderSharing() = default;
    virtual void startShareFolderThread(const std::string& folder) = 0;
};

// The Napster gateway's side of tickets.
class NapsterTickets {
public:
    virtual ~NapsterTickets() = default;
    // False while the program has no Napster gateway: its tickets are then not handled.
    virtual bool handlesNapsterTickets() = 0;
    // A search ticket ("SearchOtherServers..."), whole; the search runs on a thread of its own.
    virtual void startServiceSearch(const std::string& ticket) = 0;
    // Starts the Napster download thread for a listed record of the Napster kind, which
    // holds the record until it ends. Does not wait.
    virtual void startNapsterDownload(TransferRef record) = 0;
};

}  // namespace tdv::transfer

#pragma once
// The request table: one handler object per request code, indexed by the code. Built once
// at start and read-only afterwards, so every connection thread reads it without a lock.
#include <array>
#include <memory>

#include "transfer/protocol/RequestCodes.h"
#include "transfer/protocol/RequestHandler.h"

namespace tdv::core {
class HistorySink;
}

namespace tdv::transfer {

class FileReceiver;
class PeerHandshake;
class RelayedDownloads;
class UploadServer;

class RequestTable {
public:
    RequestTable(PeerHandshake& handshake, core::HistorySink& history, UploadServer& uploads,
                 RelayedDownloads& relayed, FileReceiver& receiver);

    // The handler of a code; null for a code outside the table.
    RequestHandler* handler(int code) const;

private:
    std::array<std::unique_ptr<RequestHandler>, RequestCodeCount> handlers_;
};

}  // namespace tdv::transfer

/*
 * Maps each request code to the handler that serves it. The constructor builds the handlers and
 * hands each the services it works with; the lookup turns a code from the wire into a handler or
 * null.
 */
#include "transfer/protocol/RequestTable.h"

#include "transfer/protocol/FileRequests.h"
#include "transfer/protocol/HandshakeRequests.h"
#include "transfer/protocol/SimpleRequests.h"

namespace tdv::transfer {

// The order of this list is the mapping: the entry at index 4 serves CodeFileDownload, so entries
// must follow the RequestCode values.
RequestTable::RequestTable(PeerHandshake& handshake, core::HistorySink& history, UploadServer& uploads,
                           RelayedDownloads& relayed, FileReceiver& receiver)
    : handlers_{std::make_unique<ReceiveHandshakeHandler>(handshake),
                std::make_unique<SendHandshakeHandler>(handshake),
                std::make_unique<FileNotFoundHandler>(history),
                std::make_unique<ContinueHandler>(),
                std::make_unique<FileDownloadHandler>(relayed, receiver),
                std::make_unique<FileUploadHandler>(uploads)} {}

RequestHandler* RequestTable::handler(int code) const {
    if (code < 0 || code >= RequestCodeCount) return nullptr;
    return handlers_[static_cast<std::size_t>(code)].get();
}

}  // namespace tdv::transfer

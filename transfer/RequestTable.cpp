/*
 * Builds the handlers once and looks them up by request code.
 */
#include "transfer/RequestTable.h"

#include "transfer/FileRequests.h"
#include "transfer/HandshakeRequests.h"
#include "transfer/SimpleRequests.h"

namespace tdv::transfer {

// The initializers must stand in the order of the RequestCode values, since position alone ties a
// handler to its code.
RequestTable::RequestTable(PeerHandshake& handshake, core::HistorySink& history, UploadServer& uploads,
                           RelayedDownloads& relayed, FileReceiver& receiver)
    : handlers_{std::make_unique<mp3dSockReceiveHandshake>(handshake),
                std::make_unique<mp3dSockSendHandshake>(handshake),
                std::make_unique<mp3dSockFileNotFound>(history),
                std::make_unique<mp3dSockContinue>(),
                std::make_unique<mp3dSockFileDownload>(relayed, receiver),
                std::make_unique<mp3dSockFileUpload>(uploads)} {}

mp3dSockreq* RequestTable::handler(int code) const {
    // Checked before the cast, which would turn a negative code into a huge index. The table keeps
    // ownership of the returned handler.
    if (code < 0 || code >= RequestCodeCount) return nullptr;
    return handlers_[static_cast<std::size_t>(code)].get();
}

}  // namespace tdv::transfer

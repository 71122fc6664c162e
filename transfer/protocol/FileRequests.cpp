/*
 * Serves the two file requests on an open connection: each handler reads the request's strings,
 * matches them to a waiting transfer or a local file, answers, and passes the connection to the
 * receive or send loop. Both return false on every path, which ends the request loop.
 */
#include "transfer/protocol/FileRequests.h"

#include "transfer/protocol/RequestCodes.h"
#include "transfer/TransferSeams.h"
#include "transfer/records/TransferTexts.h"
#include "transfer/protocol/WireFields.h"
#include "transfer/protocol/PeerConnection.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::transfer {

bool FileDownloadHandler::perform(PeerConnection& socket) {
    std::string name, sizeText;
    if (!socket.receiveString(name) || !socket.receiveString(sizeText)) return false;
    const std::int64_t size = decimalValue(sizeText);
    TransferRef claimed = relayed_.claimWaitingTransfer(socket.peerUserId, name, size);
    if (!claimed) return false;
    TransferRecord* song = claimed.get();
    socket.attachSong(std::move(claimed));
    // One copy of the text is both sent and parsed, so the peer and the receive loop start from
    // the same byte.
    const std::string offset = song->resumeOffset;
    if (!socket.sendString(offset) || !socket.sendCode(CodeContinue)) {
        song->interrupted(withText(LostWhileDownloadingFrom, song->peerName()));
        return false;
    }
    receiver_.receiveFile(socket, name, size, decimalValue(offset), false);
    return false;
}

bool FileUploadHandler::perform(PeerConnection& socket) {
    std::string path, sizeText, offsetText;
    if (!socket.receiveString(path) || !socket.receiveString(sizeText) || !socket.receiveString(offsetText))
        return false;
    const std::int64_t size = decimalValue(sizeText);
    const std::int64_t offset = decimalValue(offsetText);
    const auto actual = uploads_.requestedFileSize(path);
    // An offset equal to the size is accepted: for 1000 bytes, 0 to 1000 pass and 1001 is refused.
    if (!actual || *actual != size || offset < 0 || offset > size) {
        socket.sendCode(CodeFileNotFound);
        return false;
    }
    if (!socket.sendCode(CodeContinue)) return false;
    uploads_.sendFile(socket, path, size, offset);
    return false;
}

}  // namespace tdv::transfer

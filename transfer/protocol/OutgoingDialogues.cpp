/*
 * Opens connections to peers and leads each one up to the point where file data can flow. Both
 * dialogues connect, send this client's handshake, take the peer's and then make their request,
 * stopping at the first step that fails. The table's handlers report through the record attached
 * to the connection, so it is attached before any of them runs.
 */
#include "transfer/protocol/OutgoingDialogues.h"

#include "transfer/protocol/RequestTable.h"
#include "transfer/records/TransferDescription.h"
#include "transfer/records/TransferTexts.h"
#include "transfer/protocol/WireFields.h"
#include "transfer/protocol/PeerConnection.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::transfer {

namespace {

// Connects to the record's peer; connectFailed when that fails.
std::unique_ptr<PeerConnection> connectForRecord(platform::Clock& clock, TransferRecord& song) {
    platform::TcpSocket handle = connectToPeer(song.host, static_cast<int>(decimalValue(song.port)), clock);
    if (!handle.valid()) {
        song.connectFailed();
        return nullptr;
    }
    auto socket = std::make_unique<PeerConnection>(std::move(handle), clock);
    socket->attachSong(TransferRef(song));
    return socket;
}

// The peer's answering handshake: code 0, then its introduction. handshakeFailed otherwise.
bool takePeerHandshake(PeerConnection& socket, const RequestTable& table) {
    if (socket.receiveCode() != CodeReceiveHandshake) {
        socket.song()->handshakeFailed();
        return false;
    }
    // No report is needed here on failure, as the handler ends the attached record itself.
    return table.handler(CodeReceiveHandshake)->perform(socket);
}

}  // namespace

std::unique_ptr<PeerConnection> DirectDownload::connect(TransferRecord& song, bool current) {
    auto socket = connectForRecord(clock_, song);
    if (!socket) return nullptr;
    if (current) song.statusText(StatusConnected);
    // Set before the handshake, because the handler reads it to decide whether a failure ends the
    // record.
    socket->peerIsCurrent = current;
    // A refusal of the current banner is not reported: the older one is tried next. The
    // handler reports the older banner's failure itself.
    if (!table_.handler(CodeSendHandshake)->perform(*socket)) return nullptr;
    return socket;
}

std::unique_ptr<PeerConnection> DirectDownload::run(TransferRecord& song) {
    auto socket = connect(song, true);
    // An ended record, as after a failed connect, gets no second try. A refused current banner
    // leaves the record open, and the older banner goes out on a new connection.
    if (!socket && !song.ended()) socket = connect(song, false);
    if (!socket) return nullptr;
    if (!takePeerHandshake(*socket, table_)) return nullptr;
    const bool asked = socket->sendCode(CodeFileUpload) &&
                       socket->sendString(joinPeerPath(song.remoteDir, song.fileName)) &&
                       socket->sendString(song.sizeText) && socket->sendString(song.resumeOffset);
    // A failed send, a lost connection and a refusal code from the peer all end the record the
    // same way, as interrupted.
    if (!asked || socket->receiveCode() != CodeContinue) {
        song.interrupted(withText(LostWhileDownloadingFrom, song.peerName()));
        return nullptr;
    }
    return socket;
}

PushedUpload::Start PushedUpload::run(TransferRecord& song) {
    Start start;
    auto socket = connectForRecord(clock_, song);
    if (!socket) return start;
    song.statusText(StatusConnected);
    if (!table_.handler(CodeSendHandshake)->perform(*socket)) {
        // The handler does not report a refused current banner, and no older one is tried here, so
        // the record is ended at this point.
        song.handshakeFailed();
        return start;
    }
    if (!takePeerHandshake(*socket, table_)) return start;
    std::string offsetText;
    const bool offered = socket->sendCode(CodeFileDownload) && socket->sendString(song.fileName) &&
                         socket->sendString(song.sizeText) && socket->receiveString(offsetText) &&
                         socket->receiveCode() == CodeContinue;
    const std::int64_t offset = decimalValue(offsetText);
    // The offset counts only if the whole exchange succeeded, hence offered is tested first. For a
    // size of 500, offsets 0 to 500 pass, while 501 interrupts the transfer.
    if (!offered || offset < 0 || offset > decimalValue(song.sizeText)) {
        song.interrupted(withText(LostWhileUploadingTo, song.peerName()));
        return start;
    }
    start.socket = std::move(socket);
    start.offset = offset;
    return start;
}

}  // namespace tdv::transfer

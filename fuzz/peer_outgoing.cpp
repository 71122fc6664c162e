// The two dialogues this client opens, with the peer's side of the stream as the input:
// a direct download (handshake, the uploader's handshake, the code-5 request and its
// answer, then the receive loop) or, when the first byte is odd, a pushed upload
// (handshake, the code-4 offer, the resume offset, then the send loop). The peer is a
// loopback server thread; the records point at it.
#include "LoopbackServer.h"
#include "PeerClient.h"

#include "transfer/protocol/OutgoingDialogues.h"
#include "transfer/protocol/PeerConnection.h"
#include "transfer/protocol/WireFields.h"
#include "transfer/records/TransferDescription.h"

#include <cstdint>
#include <string>

namespace {

using namespace tdv;

struct Peer {
    fuzz::LoopbackServer server;
    std::string port = std::to_string(server.port());
};

Peer& peer() {
    static Peer p;
    return p;
}

// As the download thread does once the record is listed.
void directDownload(fuzz::peer::Client& c) {
    transfer::TransferRef record = transfer::TransferRecord::fromTicketEntry(
        transfer::KindDirect, ("music?song.mp3?127.0.0.1?" + peer().port + "?100?x?2002?44100?128").c_str());
    record->localDir = fuzz::peer::folders().downloads;
    c.rows.addTransferRow(*record);
    record->transferStarted();
    std::unique_ptr<transfer::PeerConnection> socket = c.engine.directDownload().run(*record);
    if (!socket) return;
    c.receiver.receiveFile(*socket, record->fileName, transfer::decimalValue(record->sizeText),
                           transfer::decimalValue(record->resumeOffset), false);
}

// As the push-request thread does for one relayed request.
void pushedUpload(fuzz::peer::Client& c) {
    transfer::TransferRef song = transfer::TransferRecord::fromPushRequest(
        (fuzz::peer::folders().share + "?a.mp3?127.0.0.1?" + peer().port + "?3000?2002").c_str());
    c.rows.addTransferRow(*song);
    song->transferStarted();
    transfer::PushedUpload::Start start = c.engine.pushedUpload().run(*song);
    if (!start.socket) return;
    c.sender.sendFile(*start.socket, transfer::joinPeerPath(song->remoteDir, song->fileName),
                      transfer::decimalValue(song->sizeText), start.offset);
    song->endWithoutEvent();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::peer::client();
    peer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 65536) return 0;  // stays within the socket buffers
    fuzz::peer::Client& c = fuzz::peer::client();
    peer().server.setInput(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    if (data[0] & 1)
        pushedUpload(c);
    else
        directDownload(c);
    fuzz::peer::finishInput(c);
    return 0;
}

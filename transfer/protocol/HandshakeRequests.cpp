/*
 * Adapts the shared handshake to request handlers: true lets the dialogue go on, false ends it.
 */
#include "transfer/protocol/HandshakeRequests.h"

#include "transfer/protocol/PeerHandshake.h"
#include "transfer/protocol/PeerConnection.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::transfer {

bool ReceiveHandshakeHandler::perform(PeerConnection& socket) {
    if (handshake_.incoming(socket)) return true;
    if (socket.song()) socket.song()->handshakeFailed();
    return false;
}

bool SendHandshakeHandler::perform(PeerConnection& socket) {
    if (handshake_.outgoing(socket)) return true;
    // Stays silent about the current banner, so that DirectDownload can still try the older one.
    if (!socket.peerIsCurrent && socket.song()) socket.song()->handshakeFailed();
    return false;
}

}  // namespace tdv::transfer

/*
 * Runs each handshake and reports its failure on the socket's song, if any.
 */
#include "transfer/HandshakeRequests.h"

#include "transfer/PeerHandshake.h"
#include "transfer/mp3dSocket.h"
#include "transfer/mp3dSong.h"

namespace tdv::transfer {

bool mp3dSockReceiveHandshake::perform(mp3dSocket& socket) {
    if (handshake_.incoming(socket)) return true;
    if (socket.song()) socket.song()->handshakeFailed();
    return false;
}

bool mp3dSockSendHandshake::perform(mp3dSocket& socket) {
    if (handshake_.outgoing(socket)) return true;
    // While peerIsCurrent is set, the song stays untouched so the older banner can still be tried.
    if (!socket.peerIsCurrent && socket.song()) socket.song()->handshakeFailed();
    return false;
}

}  // namespace tdv::transfer

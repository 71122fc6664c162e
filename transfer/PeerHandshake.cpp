/*
 * Sends or checks an introduction over a socket, keeping the protocol variant and the peer's
 * identity on the socket itself.
 */
#include "transfer/PeerHandshake.h"

#include "transfer/LocalIdentity.h"
#include "transfer/RequestCodes.h"
#include "transfer/mp3dSocket.h"

namespace tdv::transfer {

PeerHandshake::PeerHandshake(PeerBanners banners, LocalIdentity& identity)
    : banners_(std::move(banners)), identity_(identity) {}

bool PeerHandshake::outgoing(mp3dSocket& socket) {
    const std::string& banner = socket.peerIsCurrent ? banners_.current : banners_.older;
    // The first Ok gates the identity: a peer that does not accept the banner is never sent the
    // user id or member name.
    return socket.sendCode(CodeReceiveHandshake) && socket.sendString(banner) && socket.expectOk() &&
           socket.sendString(identity_.sessionUserId()) && socket.sendString(identity_.memberName()) &&
           socket.expectOk();
}

bool PeerHandshake::incoming(mp3dSocket& socket) {
    // Cleared first, so a failed introduction cannot leave an earlier identity behind.
    socket.peerUserId.clear();
    socket.peerName.clear();
    std::string banner;
    if (!socket.receiveString(banner)) return false;
    if (banner == banners_.current)
        socket.peerIsCurrent = true;
    else if (banner == banners_.older)
        socket.peerIsCurrent = false;
    else
        return false;
    if (!socket.sendOk() || !socket.receiveString(socket.peerUserId) || !socket.receiveString(socket.peerName) ||
        !socket.sendOk())
        return false;
    // Set only once the closing Ok has gone out, so a broken exchange does not set it.
    socket.handshakeDone = true;
    return true;
}

}  // namespace tdv::transfer

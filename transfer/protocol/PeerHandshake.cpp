/*
 * Runs the two mirrored sides of the handshake over one connection. Each side goes field by field
 * and stops at the first one that fails, so both ends must keep the same order. The incoming side
 * records the peer's protocol in the connection, and the outgoing side picks its banner from that
 * record.
 */
#include "transfer/protocol/PeerHandshake.h"

#include "transfer/protocol/LocalIdentity.h"
#include "transfer/protocol/RequestCodes.h"
#include "transfer/protocol/PeerConnection.h"

namespace tdv::transfer {

PeerHandshake::PeerHandshake(PeerBanners banners, LocalIdentity& identity)
    : banners_(std::move(banners)), identity_(identity) {}

bool PeerHandshake::outgoing(PeerConnection& socket) {
    const std::string& banner = socket.peerIsCurrent ? banners_.current : banners_.older;
    return socket.sendCode(CodeReceiveHandshake) && socket.sendString(banner) && socket.expectOk() &&
           socket.sendString(identity_.sessionUserId()) && socket.sendString(identity_.memberName()) &&
           socket.expectOk();
}

bool PeerHandshake::incoming(PeerConnection& socket) {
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
    // The first Ok answers the banner, the second the names; handshakeDone is set only once both
    // were sent.
    if (!socket.sendOk() || !socket.receiveString(socket.peerUserId) || !socket.receiveString(socket.peerName) ||
        !socket.sendOk())
        return false;
    socket.handshakeDone = true;
    return true;
}

}  // namespace tdv::transfer

#pragma once
// Both directions of the handshake. Which banner a client sends tells the other side
// whether it speaks the current protocol or the older one; the banners are deployment
// settings that must be equal on every client.
//
// On the wire, one direction: code "0"; banner string; "Ok" back; user id string; member
// name string; "Ok" back.
#include <string>

namespace tdv::transfer {

class LocalIdentity;
class PeerConnection;

struct PeerBanners {
    std::string current;
    std::string older;
};

class PeerHandshake {
public:
    PeerHandshake(PeerBanners banners, LocalIdentity& identity);

    // Introduces this client: the current banner when the socket's peerIsCurrent is set,
    // else the older one.
    bool outgoing(PeerConnection& socket);
    // Reads the peer's introduction, after its code 0: sets peerIsCurrent from its banner
    // (exact comparison; any other banner fails), peerUserId, peerName and handshakeDone.
    bool incoming(PeerConnection& socket);

    const PeerBanners& banners() const { return banners_; }

private:
    const PeerBanners banners_;
    LocalIdentity& identity_;
};

}  // namespace tdv::transfer

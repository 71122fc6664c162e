#pragma once
// Codes 0 and 1: the incoming and the outgoing handshake as request handlers.
#include "transfer/mp3dSockreq.h"

namespace tdv::transfer {

class PeerHandshake;

// Code 0: reads the peer's handshake. A failure ends the socket's transfer, if it has
// one, with handshakeFailed.
class mp3dSockReceiveHandshake : public mp3dSockreq {
public:
    explicit mp3dSockReceiveHandshake(PeerHandshake& handshake) : handshake_(handshake) {}
    bool perform(mp3dSocket& socket) override;

private:
    PeerHandshake& handshake_;
};

// Code 1: sends this client's handshake. Only a failure with the older banner, the last
// one a direct download tries, ends the socket's transfer with handshakeFailed.
class mp3dSockSendHandshake : public mp3dSockreq {
public:
    explicit mp3dSockSendHandshake(PeerHandshake& handshake) : handshake_(handshake) {}
    bool perform(mp3dSocket& socket) override;

private:
    PeerHandshake& handshake_;
};

}  // namespace tdv::transfer

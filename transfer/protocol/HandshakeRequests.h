#pragma once
// Codes 0 and 1: the incoming and the outgoing handshake as request handlers.
#include "transfer/protocol/RequestHandler.h"

namespace tdv::transfer {

class PeerHandshake;

// Code 0: reads the peer's handshake. A failure ends the socket's transfer, if it has
// one, with handshakeFailed.
class ReceiveHandshakeHandler : public RequestHandler {
public:
    explicit ReceiveHandshakeHandler(PeerHandshake& handshake) : handshake_(handshake) {}
    bool perform(PeerConnection& socket) override;

private:
    PeerHandshake& handshake_;
};

// Code 1: sends this client's handshake. Only a failure with the older banner, the last
// one a direct download tries, ends the socket's transfer with handshakeFailed.
class SendHandshakeHandler : public RequestHandler {
public:
    explicit SendHandshakeHandler(PeerHandshake& handshake) : handshake_(handshake) {}
    bool perform(PeerConnection& socket) override;

private:
    PeerHandshake& handshake_;
};

}  // namespace tdv::transfer

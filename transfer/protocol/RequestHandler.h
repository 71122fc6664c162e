#pragma once
// The base of the request handlers, one class per request code.

namespace tdv::transfer {

class PeerConnection;

class RequestHandler {
public:
    virtual ~RequestHandler() = default;
    // Handles the request on the connection: true when the connection goes on reading
    // requests, false when it ends.
    virtual bool perform(PeerConnection& socket) = 0;
};

}  // namespace tdv::transfer

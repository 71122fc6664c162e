#pragma once
// The base of the request handlers, one class per request code.

namespace tdv::transfer {

class mp3dSocket;

class mp3dSockreq {
public:
    virtual ~mp3dSockreq() = default;
    // Handles the request on the connection: true when the connection goes on reading
    // requests, false when it ends.
    virtual bool perform(mp3dSocket& socket) = 0;
};

}  // namespace tdv::transfer

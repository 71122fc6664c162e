#pragma once
// Who this client is to its peers: the session user id the service gave at login and the
// member name ("Visitor" without a member login). Read at every handshake, from any
// transfer thread, so an implementation copies them out under the session's lock.
#include <string>

namespace tdv::transfer {

class LocalIdentity {
public:
    virtual ~LocalIdentity() = default;
    virtual std::string sessionUserId() = 0;
    virtual std::string memberName() = 0;
};

}  // namespace tdv::transfer

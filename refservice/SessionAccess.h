#pragma once
// Whether a request may act for a session. A session id travels in every download
// ticket, so holding one proves nothing: only requests from the address the session
// logged in from act for it.
#include "refservice/Store.h"

#include <functional>
#include <optional>
#include <string>

namespace tdv::refservice {

enum class SessionAccess {
    Granted,       // logged in, alive, and asked for from its own address
    NoSession,     // unknown, logged out or expired
    OtherAddress,  // alive, but the request comes from elsewhere
};

struct SessionCheck {
    SessionAccess access = SessionAccess::NoSession;
    std::optional<SessionRecord> session;  // set when Granted
};

// (the request's peer address, the session id it names).
using SessionGate = std::function<SessionCheck(const std::string& remoteAddress, const std::string& sessionId)>;

}  // namespace tdv::refservice

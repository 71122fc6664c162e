#include "core/SessionValues.h"
#include "service/Session.h"

namespace tdv::service {

// The heartbeat of an old session may go on beating for the new one, so the texts it
// reads are swapped under the login-state lock rather than written bare.
std::string currentServiceHost() {
    platform::LockGuard g(core::session().LoginStateLock);
    return core::session().ServiceHost;
}

void setServiceHost(const std::string& host) {
    platform::LockGuard g(core::session().LoginStateLock);
    core::session().ServiceHost = host;
}

std::string currentSessionUserId() {
    platform::LockGuard g(core::session().LoginStateLock);
    return core::session().sessionUserId;
}

}  // namespace tdv::service

#include "core/SessionValues.h"

namespace tdv::core {

bool SessionValues::isLoggedOut() {
    platform::LockGuard g(LoginStateLock);
    return LoggedOut_;
}

void SessionValues::setLoggedOut(bool value) {
    platform::LockGuard g(LoginStateLock);
    LoggedOut_ = value;
}

void SessionValues::reset() {
    platform::LockGuard g(LoginStateLock);
    ServiceHost.clear();
    LocalIp.clear();
    LocalPort.clear();
    BehindFirewall = false;
    ListenerOpen = false;
    ConnectionSpeed.clear();
    memberName.clear();
    memberPassword.clear();
    sessionUserId.clear();
    SessionBusy = false;
    LoggedOut_ = true;
}

SessionValues& session() {
    static SessionValues values;
    return values;
}

}  // namespace tdv::core

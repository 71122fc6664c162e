#include "core/SessionValues.h"

namespace tdv::core {

bool SessionValues::isLoggedOut() const {
    platform::LockGuard g(LoginStateLock_);
    return LoggedOut_;
}

void SessionValues::setLoggedOut(bool value) {
    platform::LockGuard g(LoginStateLock_);
    LoggedOut_ = value;
}

std::string SessionValues::serviceHost() const {
    platform::LockGuard g(LoginStateLock_);
    return ServiceHost_;
}

void SessionValues::setServiceHost(const std::string& host) {
    platform::LockGuard g(LoginStateLock_);
    ServiceHost_ = host;
}

SessionValues::Listener SessionValues::listener() const {
    platform::LockGuard g(LoginStateLock_);
    return listener_;
}

bool SessionValues::behindFirewall() const {
    platform::LockGuard g(LoginStateLock_);
    return listener_.behindFirewall;
}

bool SessionValues::listenerOpen() const {
    platform::LockGuard g(LoginStateLock_);
    return ListenerOpen_;
}

// The values and the open mark change under one lock, so a thread that sees the listener open also
// finds its address.
void SessionValues::setListener(const Listener& values) {
    platform::LockGuard g(LoginStateLock_);
    listener_ = values;
    ListenerOpen_ = true;
}

// Only the mark changes; listener() still gives the last address.
void SessionValues::setListenerClosed() {
    platform::LockGuard g(LoginStateLock_);
    ListenerOpen_ = false;
}

SessionValues::Identity SessionValues::identity() const {
    platform::LockGuard g(LoginStateLock_);
    return identity_;
}

std::string SessionValues::memberName() const {
    platform::LockGuard g(LoginStateLock_);
    return identity_.memberName;
}

void SessionValues::setIdentity(const Identity& values) {
    platform::LockGuard g(LoginStateLock_);
    identity_ = values;
}

// Leaves connectionSpeed as it was, unlike setIdentity(), which replaces the whole identity.
void SessionValues::setMember(const std::string& name, const std::string& password) {
    platform::LockGuard g(LoginStateLock_);
    identity_.memberName = name;
    identity_.memberPassword = password;
}

std::string SessionValues::sessionUserId() const {
    platform::LockGuard g(LoginStateLock_);
    return sessionUserId_;
}

void SessionValues::setSessionUserId(const std::string& id) {
    platform::LockGuard g(LoginStateLock_);
    sessionUserId_ = id;
}

// The lock spans all the guarded fields, so their readers never see a half-done reset.
// SessionBusy_ is read without the lock and can be seen to change apart from them.
void SessionValues::reset() {
    platform::LockGuard g(LoginStateLock_);
    ServiceHost_.clear();
    listener_ = Listener{};
    ListenerOpen_ = false;
    identity_ = Identity{};
    sessionUserId_.clear();
    LoggedOut_ = true;
    SessionBusy_.store(false);
}

}  // namespace tdv::core

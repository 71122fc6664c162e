#pragma once
// The values of the one session with the service that many threads read: the host in
// use, the listener's address, the member's identity and the login state. Every field
// is private and guarded by LoginStateLock; reads hand out copies, so no thread ever
// sees a half-written text. SessionBusy is a flag of its own.
#include "platform/Sync.h"

#include <atomic>
#include <string>

namespace tdv::core {

class SessionValues {
public:
    // What the peer listener reported before a login; written whole.
    struct Listener {
        std::string localIp;
        std::string localPort;
        bool behindFirewall = false;
    };
    // The member the session logs in as.
    struct Identity {
        std::string connectionSpeed;
        std::string memberName;
        std::string memberPassword;
    };

    // The login-state lock. Callers that must see LoggedOut and act on it in one step
    // (the heartbeat and logout paths) hold it around both; it is recursive.
    platform::RecursiveLock& loginStateLock() const { return LoginStateLock_; }

    bool isLoggedOut() const;
    void setLoggedOut(bool value);

    std::string serviceHost() const;
    void setServiceHost(const std::string& host);

    Listener listener() const;
    bool behindFirewall() const;
    bool listenerOpen() const;
    // Records the listener's values and marks it open.
    void setListener(const Listener& values);
    void setListenerClosed();

    Identity identity() const;
    std::string memberName() const;
    void setIdentity(const Identity& values);
    // The login fell back to the guest member.
    void setMember(const std::string& name, const std::string& password);

    std::string sessionUserId() const;  // at most 44 characters
    void setSessionUserId(const std::string& id);

    bool sessionBusy() const { return SessionBusy_.load(); }
    void setSessionBusy(bool busy) { SessionBusy_.store(busy); }

    void reset();  // tests: back to the start-of-process state

private:
    mutable platform::RecursiveLock LoginStateLock_;
    std::string ServiceHost_;
    Listener listener_;
    bool ListenerOpen_ = false;
    Identity identity_;
    std::string sessionUserId_;
    bool LoggedOut_ = true;
    std::atomic<bool> SessionBusy_{false};
};

}  // namespace tdv::core

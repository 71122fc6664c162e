#pragma once
// The process-wide session values that many parts read. LoggedOut is read and
// written only under LoginStateLock; the others are written by one thread at a
// time by construction (the one bringing a session up).
#include "platform/Sync.h"

#include <string>

namespace tdv::core {

struct SessionValues {
    std::string ServiceHost;
    std::string LocalIp;
    std::string LocalPort;
    bool BehindFirewall = false;
    bool ListenerOpen = false;
    std::string ConnectionSpeed;
    std::string memberName;
    std::string memberPassword;
    std::string sessionUserId;  // at most 44 characters
    bool SessionBusy = false;

    platform::RecursiveLock LoginStateLock;
    bool isLoggedOut();
    void setLoggedOut(bool value);

    void reset();  // tests: back to the start-of-process state

private:
    bool LoggedOut_ = true;
};

SessionValues& session();

}  // namespace tdv::core

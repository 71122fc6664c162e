#include "core/History.h"
#include "core/SessionValues.h"
#include "platform/Clock.h"
#include "service/Heartbeat.h"
#include "service/LibrarySeam.h"
#include "service/PeerListenerSeam.h"
#include "service/Reachability.h"
#include "service/ServiceThreads.h"
#include "service/Session.h"

namespace tdv::service {

namespace {

// False when the stop flag ended the wait.
bool waitUntilReachable() {
    while (!CheckServiceReachable())
        if (!platform::sleepSeconds(60)) return false;
    return true;
}

// The outcome of the opening is not checked: the session goes on without a listener.
void openListenerIfClosed() {
    core::SessionValues& s = core::session();
    if (s.ListenerOpen) return;
    PeerListenerResult r = openPeerListener();
    s.LocalIp = r.opened ? r.address : std::string();
    s.LocalPort = r.opened ? std::to_string(r.port) : std::string();
    s.BehindFirewall = r.behindFirewall;
    s.ListenerOpen = true;
}

}  // namespace

void SessionRoutine() {
    core::SessionValues& s = core::session();
    s.SessionBusy = true;
    if (!waitUntilReachable()) {
        s.SessionBusy = false;
        return;
    }
    openListenerIfClosed();
    if (!Login()) return;
    startHeartbeatThread();

    rebuildLibrary();
    bool uploaded = uploadShareList();
    s.SessionBusy = false;
    if (!uploaded || s.isLoggedOut()) {
        startReconnectThread(0);
        return;
    }
    int count = sharedFileCount();
    core::appendHistory("You are Sharing " + std::to_string(count) + " Files\r\n");
    SendLeechReport(count == 0);
}

void ShareFolderThread(const std::string& folder) {
    core::SessionValues& s = core::session();
    s.SessionBusy = true;
    if (waitUntilReachable()) {
        openListenerIfClosed();
        shareFolder(folder);
        if (sharedFileCount() > 0) SendLeechReport(false);
    }
    s.SessionBusy = false;
}

void SendNewOptions() {
    core::session().SessionBusy = true;
    core::appendHistory("Sending new Options to Server...\r\n");
    startReconnectThread(0);
}

void startSessionThread() { startServiceThread([] { SessionRoutine(); }); }

void startShareFolderThread(const std::string& folder) {
    startServiceThread([folder] { ShareFolderThread(folder); });
}

}  // namespace tdv::service

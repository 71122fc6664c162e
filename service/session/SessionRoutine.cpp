#include "service/session/Reachability.h"
#include "service/session/Session.h"

namespace tdv::service {

Session::Session(SessionCollaborators c) : c_(c) {}

// False when the stop flag ended the wait.
bool Session::waitUntilReachable() {
    while (!CheckServiceReachable())
        if (!c_.clock.sleepSeconds(60)) return false;
    return true;
}

// The outcome of the opening is not checked: the session goes on without a listener, and
// the service is told the address and port the opening reported (port 0 when it failed).
void Session::openListenerIfClosed() {
    if (c_.values.listenerOpen()) return;
    PeerListenerResult r = c_.peerListener.open();
    c_.values.setListener({r.address, std::to_string(r.port), r.behindFirewall});
}

void Session::SessionRoutine() {
    c_.values.setSessionBusy(true);
    if (!waitUntilReachable()) {
        c_.values.setSessionBusy(false);
        return;
    }
    openListenerIfClosed();
    if (!Login()) return;
    startHeartbeatThread();

    c_.library.rebuildLibrary();
    bool uploaded = c_.library.uploadShareList();
    c_.values.setSessionBusy(false);
    if (!uploaded || c_.values.isLoggedOut()) {
        startReconnectThread(0);
        return;
    }
    int count = c_.library.sharedFileCount();
    c_.history.appendHistory("You are Sharing " + std::to_string(count) + (count == 1 ? " File\r\n" : " Files\r\n"));
    SendLeechReport(count == 0);
}

void Session::SendLeechReport(bool sharesNothing) {
    leechMode_.store(sharesNothing);
    c_.library.sendLeechReport(sharesNothing);
}

void Session::ShareFolderThread(const std::string& folder) {
    c_.values.setSessionBusy(true);
    if (waitUntilReachable()) {
        openListenerIfClosed();
        c_.library.shareFolder(folder);
        if (c_.library.sharedFileCount() > 0) SendLeechReport(false);
    }
    c_.values.setSessionBusy(false);
}

void Session::SendNewOptions() {
    c_.values.setSessionBusy(true);
    c_.history.appendHistory("Sending new Options to Server...\r\n");
    startReconnectThread(0);
}

void Session::startSessionThread() { threads_.start([this] { SessionRoutine(); }); }

void Session::startShareFolderThread(const std::string& folder) {
    threads_.start([this, folder] { ShareFolderThread(folder); });
}

void Session::seedRandom() {
    std::lock_guard<std::mutex> lock(randomMutex_);
    generator_.seed(static_cast<std::uint32_t>(platform::wallClockSeconds()));
}

int Session::randomReconnectDelaySeconds() {
    std::lock_guard<std::mutex> lock(randomMutex_);
    return std::uniform_int_distribution<int>(0, 119)(generator_);
}

}  // namespace tdv::service

/*
 * Takes the client from a lost or ended session to a new one. ReconnectRoutine() logs out, returns
 * to the default host, sits out an ordered pause, polls until the service is reachable and then
 * starts the session on the same thread. A lock-guarded flag lets one reconnect run at a time.
 */
#include "core/History.h"
#include "core/SessionValues.h"
#include "platform/Clock.h"
#include "platform/Deployment.h"
#include "platform/Sync.h"
#include "service/PeerListenerSeam.h"
#include "service/Reachability.h"
#include "service/ServiceThreads.h"
#include "service/Session.h"

namespace tdv::service {

namespace {

platform::RecursiveLock& reconnectLock() {
    static platform::RecursiveLock lock;
    return lock;
}
bool ReconnectInProgress = false;

void endReconnect() {
    platform::LockGuard g(reconnectLock());
    ReconnectInProgress = false;
}

void closeListener() {
    closePeerListener();
    core::session().ListenerOpen = false;
}

// Downloads still listed get up to 121 more 30-second waits before the listener goes.
constexpr int MaxTransferWaits = 121;

}  // namespace

bool reconnectInProgress() {
    platform::LockGuard g(reconnectLock());
    return ReconnectInProgress;
}

bool ReconnectRoutine(int minutes) {
    {
        platform::LockGuard g(reconnectLock());
        if (ReconnectInProgress) return false;
        ReconnectInProgress = true;
    }
    // Logging out comes before the host is reset, so its request is made while the session's own
    // host is still set.
    Logout();
    setServiceHost(platform::deployment().DefaultServiceHost);
    if (minutes > 0) {
        if (!platform::sleepSeconds(static_cast<std::uint64_t>(minutes) * 60)) {
            endReconnect();
            return false;
        }
        for (int i = 0; i < MaxTransferWaits && core::hasListedTransfers(); ++i) {
            if (!platform::sleepSeconds(30)) {
                endReconnect();
                return false;
            }
        }
        closeListener();
    }
    // With minutes at 0 and the service reachable at once, the listener is left open.
    while (!CheckServiceReachable()) {
        closeListener();
        if (!platform::sleepSeconds(60)) {
            endReconnect();
            return false;
        }
    }
    // Cleared before the session starts, or a reconnect requested during it would be refused.
    endReconnect();
    SessionRoutine();
    return true;
}

void startReconnectThread(int minutes) {
    startServiceThread([minutes] { ReconnectRoutine(minutes); });
}

}  // namespace tdv::service

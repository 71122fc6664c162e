#include "platform/Deployment.h"
#include "service/session/Reachability.h"
#include "service/session/Session.h"

namespace tdv::service {

namespace {

// Downloads still listed get up to 121 more 30-second waits before the listener goes.
constexpr int MaxTransferWaits = 121;

}  // namespace

void Session::endReconnect() {
    platform::LockGuard g(reconnectLock_);
    ReconnectInProgress_ = false;
}

void Session::closeListener() {
    c_.peerListener.close();
    c_.values.setListenerClosed();
}

bool Session::reconnectInProgress() const {
    platform::LockGuard g(reconnectLock_);
    return ReconnectInProgress_;
}

bool Session::ReconnectRoutine(int minutes) {
    {
        platform::LockGuard g(reconnectLock_);
        if (ReconnectInProgress_) return false;
        ReconnectInProgress_ = true;
    }
    Logout();
    c_.values.setServiceHost(platform::deployment()->DefaultServiceHost);
    if (minutes > 0) {
        if (!c_.clock.sleepSeconds(static_cast<std::uint64_t>(minutes) * 60)) {
            endReconnect();
            return false;
        }
        for (int i = 0; i < MaxTransferWaits && c_.transfers.hasListedTransfers(); ++i) {
            if (!c_.clock.sleepSeconds(30)) {
                endReconnect();
                return false;
            }
        }
        closeListener();
    }
    while (!CheckServiceReachable()) {
        closeListener();
        if (!c_.clock.sleepSeconds(60)) {
            endReconnect();
            return false;
        }
    }
    endReconnect();
    SessionRoutine();
    return true;
}

void Session::startReconnectThread(int minutes) {
    threads_.start([this, minutes] { ReconnectRoutine(minutes); });
}

}  // namespace tdv::service

/*
 * Passes the session's open and close calls to installed callables; without them, opening reports
 * failure and closing does nothing. Both are replaced under one lock.
 */
#include "service/PeerListenerSeam.h"

#include <mutex>

namespace tdv::service {

namespace {
std::mutex seamMutex;
std::function<PeerListenerResult()> openListener;
std::function<void()> closeListener;
}  // namespace

void setPeerListener(std::function<PeerListenerResult()> open, std::function<void()> close) {
    std::lock_guard<std::mutex> lock(seamMutex);
    openListener = std::move(open);
    closeListener = std::move(close);
}

PeerListenerResult openPeerListener() {
    std::function<PeerListenerResult()> open;
    {
        std::lock_guard<std::mutex> lock(seamMutex);
        // Copied so that opening runs unlocked and doesn't block closePeerListener() or
        // setPeerListener().
        open = openListener;
    }
    return open ? open() : PeerListenerResult{};
}

void closePeerListener() {
    std::function<void()> close;
    {
        std::lock_guard<std::mutex> lock(seamMutex);
        close = closeListener;
    }
    if (close) close();
}

}  // namespace tdv::service

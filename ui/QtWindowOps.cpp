/*
 * Holds the pointer to the current main window and answers questions about it. Each access to the
 * pointer takes the transfer list lock.
 */
#include "ui/QtWindowOps.h"

#include "ui/MainWindow.h"
#include "ui/TransferListLock.h"
#include "ui/TransferListView.h"

namespace tdv::ui {

bool QtWindowOps::hasListedTransfers() {
    platform::LockGuard guard(transferListLock());
    return window_ && window_->transferRowCountLocked() > 0;
}

bool QtWindowOps::hasWindow() {
    platform::LockGuard guard(transferListLock());
    return window_ != nullptr;
}

TransferListView* QtWindowOps::listView() {
    MainWindow* window = nullptr;
    {
        // The lock covers only the read of the pointer; the call that may build the list runs
        // after it is released.
        platform::LockGuard guard(transferListLock());
        window = window_;
    }
    // The window is destroyed on this thread only, so it outlives this call.
    return window ? &window->transferListView() : nullptr;
}

void QtWindowOps::attach(MainWindow* window) {
    platform::LockGuard guard(transferListLock());
    window_ = window;
}

void QtWindowOps::detach(MainWindow* window) {
    platform::LockGuard guard(transferListLock());
    // A late detach from an earlier window leaves a newer one attached.
    if (window_ == window) window_ = nullptr;
}

QtWindowOps& windowOps() {
    static QtWindowOps ops;
    return ops;
}

}  // namespace tdv::ui

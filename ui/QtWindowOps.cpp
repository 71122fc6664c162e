#include "ui/QtWindowOps.h"

#include "ui/MainWindow.h"
#include "ui/TransferListLock.h"

namespace tdv::ui {

bool QtWindowOps::hasListedTransfers() {
    platform::LockGuard guard(transferListLock());
    return window_ && window_->transferRowCountLocked() > 0;
}

void QtWindowOps::attach(MainWindow* window) {
    platform::LockGuard guard(transferListLock());
    window_ = window;
}

void QtWindowOps::detach(MainWindow* window) {
    platform::LockGuard guard(transferListLock());
    if (window_ == window) window_ = nullptr;
}

QtWindowOps& windowOps() {
    static QtWindowOps ops;
    return ops;
}

}  // namespace tdv::ui

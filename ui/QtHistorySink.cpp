#include "ui/QtHistorySink.h"

#include "ui/MainWindow.h"
#include "ui/QtText.h"

#include <QMetaObject>

namespace tdv::ui {

void QtHistorySink::appendHistory(const std::string& text) {
    // Copy before posting: the caller's text is valid only during the call.
    QString copy = historyText(text);
    platform::LockGuard guard(historyLock_);
    if (!window_) return;
    // Posted events to one receiver are delivered in posting order; posting under the
    // lock keeps the order of calls from different threads too. The window removes
    // pending events when it is destroyed, and it detaches under this lock first.
    MainWindow* window = window_;
    QMetaObject::invokeMethod(
        window, [window, copy] { window->appendHistoryText(copy); }, Qt::QueuedConnection);
}

void QtHistorySink::attach(MainWindow* window) {
    platform::LockGuard guard(historyLock_);
    window_ = window;
}

void QtHistorySink::detach(MainWindow* window) {
    platform::LockGuard guard(historyLock_);
    if (window_ == window) window_ = nullptr;
}

QtHistorySink& historySink() {
    static QtHistorySink sink;
    return sink;
}

}  // namespace tdv::ui

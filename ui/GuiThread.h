#pragma once
// Runs a call on the GUI thread: directly when already there, otherwise posted and
// waited for. Only worker threads may wait this way, and never while holding a lock
// the GUI thread takes.
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <utility>

namespace tdv::ui {

// `fallback` is returned when there is no application object or the call could not
// be delivered (the application is going away).
template <class Result, class Call>
Result callOnGuiThread(Call&& call, Result fallback) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return fallback;
    if (QThread::currentThread() == app->thread()) return call();
    Result result = fallback;
    QMetaObject::invokeMethod(
        app, [&result, &call] { result = call(); }, Qt::BlockingQueuedConnection);
    return result;
}

}  // namespace tdv::ui

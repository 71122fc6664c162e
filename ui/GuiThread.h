#pragma once
// Runs a call on the GUI thread: directly when already there, otherwise posted and
// waited for. Only worker threads may wait this way, and never while holding a lock
// the GUI thread takes.
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <future>
#include <memory>
#include <utility>

namespace tdv::ui {

// `fallback` is returned when there is no application object or the call was never
// run (the application went away first, dropping the posted call and its promise).
template <class Result, class Call>
Result callOnGuiThread(Call&& call, Result fallback) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return fallback;
    if (QThread::currentThread() == app->thread()) return call();
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> answer = promise->get_future();
    QMetaObject::invokeMethod(
        app, [promise, &call] { promise->set_value(call()); }, Qt::QueuedConnection);
    promise.reset();  // the posted call now holds the only promise
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return fallback;
    }
}

}  // namespace tdv::ui

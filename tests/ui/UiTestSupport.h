#pragma once
// Helpers for driving Qt widgets from tests.
#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>

namespace tdv::test {

// Processes events until `done` holds or a generous bound passes; returns `done()`.
inline bool processEventsUntil(const std::function<bool()>& done, int boundMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > boundMs) return done();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Saves a picture of the widget beside the test binary's working folder for a look.
inline bool saveSnapshot(QWidget& widget, const QString& name) {
    std::filesystem::create_directories("snapshots");
    return widget.grab().save(QStringLiteral("snapshots/") + name + QStringLiteral(".png"));
}

}  // namespace tdv::test

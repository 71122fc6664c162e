#pragma once
// Helpers for driving Qt widgets from tests.
#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QRegularExpression>
#include <QTimer>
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

// Once a modal widget of the type is up (inside its own event loop), hands it to `act`.
template <class Widget>
void whenModalShown(std::function<void(Widget*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* w = qobject_cast<Widget*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}

// The history log's text without the time each line starts with ("HH:mm:ss ").
inline QString historyWithoutTimes(const QString& text) {
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d "),
                                          QRegularExpression::MultilineOption);
    QString plain = text;
    return plain.remove(stamp);
}

// Saves a picture of the widget beside the test binary's working folder for a look.
inline bool saveSnapshot(QWidget& widget, const QString& name) {
    std::filesystem::create_directories("snapshots");
    return widget.grab().save(QStringLiteral("snapshots/") + name + QStringLiteral(".png"));
}

}  // namespace tdv::test

#pragma once
// Helpers for driving Qt widgets from tests.
#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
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

// A window that lays itself out: it has a layout, and each visible control lies inside it
// and has at least the room its texts need (a word-wrapped label may take more lines).
inline void expectLaidOut(QWidget& window) {
    EXPECT_NE(window.layout(), nullptr) << window.objectName().toStdString();
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisible() || w->isWindow()) continue;
        const char* type = w->metaObject()->className();
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w) ||
                             qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                             qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QProgressBar*>(w);
        if (!control) continue;
        const std::string name = w->objectName().toStdString() + " (" + type + ")";
        const QRect at(w->mapTo(&window, QPoint(0, 0)), w->size());
        EXPECT_TRUE(window.rect().contains(at)) << name;
        EXPECT_GE(w->width(), w->minimumSizeHint().width()) << name;
        // A text box scrolls; it needs its lines, not its whole hint.
        if (auto* box = qobject_cast<QPlainTextEdit*>(w)) {
            EXPECT_GE(box->viewport()->height(), 2 * box->fontMetrics().lineSpacing()) << name;
        } else {
            EXPECT_GE(w->height(), w->minimumSizeHint().height()) << name;
        }
        auto* label = qobject_cast<QLabel*>(w);
        if (qobject_cast<QAbstractButton*>(w) || (label && !label->wordWrap())) {
            EXPECT_GE(w->width(), w->sizeHint().width()) << name << " cuts its text";
        }
    }
}

// Saves a picture of the widget beside the test binary's working folder for a look.
inline bool saveSnapshot(QWidget& widget, const QString& name) {
    std::filesystem::create_directories("snapshots");
    return widget.grab().save(QStringLiteral("snapshots/") + name + QStringLiteral(".png"));
}

}  // namespace tdv::test

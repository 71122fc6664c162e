/*
 * A notice starts as text on any thread, is queued to the GUI thread and opened there without
 * blocking. Showing it starts the timer, whose ticks lead to reject(); because of WA_DeleteOnClose
 * that also deletes the dialog, so nobody else has to own it.
 */
#include "ui/mp3dYourselfDlg.h"

#include "ui_mp3dYourselfDlg.h"

#include "ui/AppIcon.h"
#include "ui/QtText.h"

#include <QCoreApplication>

namespace tdv::ui {

mp3dYourselfDlg::mp3dYourselfDlg(const QString& text, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::mp3dYourselfDlg>()) {
    ui_->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    setWindowIcon(appIcon());
    // The history line's own line end is not part of the one line shown.
    QString line = text;
    while (line.endsWith(QChar(u'\n'))) line.chop(1);
    ui_->noticeText->setText(line);
    timer_.setObjectName(QStringLiteral("noticeTimer"));
    timer_.setInterval(TimerMs);
    connect(&timer_, &QTimer::timeout, this, &mp3dYourselfDlg::onTimer);
}

mp3dYourselfDlg::~mp3dYourselfDlg() { timer_.stop(); }

void mp3dYourselfDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    timer_.start();
    raise();
    activateWindow();
}

void mp3dYourselfDlg::onTimer() {
    if (++ticks_ > MaxTicks) reject();
}

// Ends as Rejected whichever way it closes.
void mp3dYourselfDlg::accept() { reject(); }

void mp3dYsProcess::start(const std::string& text) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // The text is converted before posting and the lambda holds its own copy, since the caller's
    // string may be gone when it runs.
    QMetaObject::invokeMethod(app, [copy = displayText(text)] { open(copy); }, Qt::QueuedConnection);
}

// The returned pointer is valid only until the notice closes and deletes itself.
mp3dYourselfDlg* mp3dYsProcess::open(const QString& text) {
    auto* dialog = new mp3dYourselfDlg(text);
    dialog->show();
    return dialog;
}

}  // namespace tdv::ui

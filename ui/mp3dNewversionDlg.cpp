/*
 * Both entry points post their work to the GUI thread's event queue, so one thread's start and
 * finish take effect in the order it made them, and neither has happened yet when the call
 * returns. The notice is created, looked up and deleted on that thread alone, which is why the
 * shared pointer needs no lock.
 */
#include "ui/mp3dNewversionDlg.h"

#include "ui_mp3dNewversionDlg.h"

#include "ui/AppIcon.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>

namespace tdv::ui {

namespace {

// The open notice; read and written on the GUI thread only.
QPointer<mp3dNewversionDlg>& openNotice() {
    // QPointer turns null by itself once the dialog is deleted, so a later start opens a new
    // notice.
    static QPointer<mp3dNewversionDlg> notice;
    return notice;
}

template <class Call>
void postToGuiThread(Call call) {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

}  // namespace

mp3dNewversionDlg::mp3dNewversionDlg(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::mp3dNewversionDlg>()) {
    ui_->setupUi(this);
    // A title without a close button: nothing but the update ends it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(size());
    setWindowIcon(appIcon());
}

mp3dNewversionDlg::~mp3dNewversionDlg() = default;

void mp3dNewversionDlg::closeEvent(QCloseEvent* event) { event->ignore(); }

void mp3dNewversionDlg::finish() {
    // Hides directly, since closeEvent refuses a close() as well.
    hide();
    deleteLater();
}

void mp3dNvProcess::start() {
    postToGuiThread([] {
        if (openNotice()) return;
        auto* notice = new mp3dNewversionDlg;
        openNotice() = notice;
        notice->show();
        notice->raise();
        notice->activateWindow();
    });
}

void mp3dNvProcess::finish() {
    postToGuiThread([] {
        if (mp3dNewversionDlg* notice = openNotice()) notice->finish();
    });
}

}  // namespace tdv::ui

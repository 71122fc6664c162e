/*
 * Each call is queued to the GUI thread, so a start() and a later finish() from one thread run in
 * that order, and at most one notice is tracked at a time.
 */
#include "ui/NewVersionPrompt.h"

#include "ui/NewVersionDialog.h"

#include <QCoreApplication>
#include <QPointer>

namespace tdv::ui {

namespace {

// The open notice; read and written on the GUI thread only.
QPointer<NewVersionDialog>& openNotice() {
    // QPointer turns null when the dialog is deleted, so a later start() can open a new one.
    static QPointer<NewVersionDialog> notice;
    return notice;
}

template <class Call>
void postToGuiThread(Call call) {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

}  // namespace

void NewVersionPrompt::start() {
    postToGuiThread([] {
        if (openNotice()) return;
        auto* notice = new NewVersionDialog;
        openNotice() = notice;
        notice->show();
        notice->raise();
        notice->activateWindow();
    });
}

void NewVersionPrompt::finish() {
    postToGuiThread([] {
        if (NewVersionDialog* notice = openNotice()) notice->finish();
    });
}

}  // namespace tdv::ui

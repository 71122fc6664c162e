/*
 * Puts a chat invitation to the user and turns the dialog's result code into an answer. On the GUI
 * thread the dialog runs modally in place; a worker posts it there and blocks on a future that the
 * dialog's finished signal fills.
 */
#include "ui/QtChatInvitationAsker.h"

#include "ui/QtText.h"
#include "ui/ChatInvitationDialog.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <future>
#include <memory>

namespace tdv::ui {

namespace {

service::InvitationAnswer toAnswer(int result) {
    switch (result) {
        case ChatInvitationDialog::Yes: return service::InvitationAnswer::Yes;
        case ChatInvitationDialog::NoMoreInvitations: return service::InvitationAnswer::NoMoreInvitations;
        default: return service::InvitationAnswer::No;
    }
}

}  // namespace

service::InvitationAnswer QtChatInvitationAsker::askToJoin(const std::string& invitationText) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return service::InvitationAnswer::No;
    const QString text = displayText(invitationText);
    const int tickMs = static_cast<int>(clock_.realMs(1000));
    // Waiting on the future here would deadlock, because the posted dialog needs this thread's
    // event loop.
    if (QThread::currentThread() == app->thread()) {
        ChatInvitationDialog dialog(text, tickMs);
        return toAnswer(dialog.exec());
    }
    // Shown without a nested event loop, so one invitation never holds up another's answer.
    // The promise lives in the dialog's connection: a dialog destroyed unanswered breaks it.
    auto promise = std::make_shared<std::promise<int>>();
    std::future<int> answer = promise->get_future();
    QMetaObject::invokeMethod(
        app,
        [promise, text, tickMs] {
            auto* dialog = new ChatInvitationDialog(text, tickMs);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            // A second finished signal must be ignored, since setting a promise twice throws.
            QObject::connect(dialog, &QDialog::finished, dialog, [promise, answered = false](int result) mutable {
                if (answered) return;
                answered = true;
                promise->set_value(result);
            });
            dialog->show();
        },
        Qt::QueuedConnection);
    // Gives up the worker's own share. While it was held, a destroyed dialog could not break the
    // promise and get() would wait forever.
    promise.reset();
    try {
        return toAnswer(answer.get());
    } catch (const std::future_error&) {
        return service::InvitationAnswer::No;
    }
}

}  // namespace tdv::ui

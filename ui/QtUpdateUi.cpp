#include "ui/QtUpdateUi.h"

#include "ui/AutoUpdateDialog.h"
#include "ui/MainWindow.h"
#include "ui/GuiThread.h"
#include "ui/NewVersionPrompt.h"

#include <QApplication>
#include <QThread>

#include <future>
#include <memory>

namespace tdv::ui {

bool QtUpdateUi::askUpdate(const std::string& text) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    if (QThread::currentThread() == app->thread()) {
        AutoUpdateDialog prompt(text, clock_);
        return prompt.exec() == QDialog::Accepted;
    }
    // The prompt is not modal: the main window and the tray stay usable while it waits,
    // as they did beside a prompt owned by a worker thread.
    auto promise = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = promise->get_future();
    platform::Clock* clock = &clock_;
    QMetaObject::invokeMethod(
        app,
        [promise, text, clock] {
            auto* prompt = new AutoUpdateDialog(text, *clock);
            prompt->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(prompt, &QDialog::finished, prompt, [promise](int result) {
                try {
                    promise->set_value(result == QDialog::Accepted);
                } catch (const std::future_error&) {
                    // Answered already.
                }
            });
            prompt->show();
            prompt->raise();
            prompt->activateWindow();
        },
        Qt::QueuedConnection);
    promise.reset();  // the prompt holds the only promise now
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return false;  // the application went away before the prompt was answered
    }
}

void QtUpdateUi::showNewVersionNotice() { NewVersionPrompt::start(); }

void QtUpdateUi::closeNewVersionNotice() { NewVersionPrompt::finish(); }

void QtUpdateUi::removeTrayIcon() {
    callOnGuiThread(
        [] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* window = qobject_cast<MainWindow*>(widget)) window->removeTrayIcon();
            return true;
        },
        false);
}

}  // namespace tdv::ui

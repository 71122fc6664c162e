#include "ui/Application.h"

#include "core/History.h"
#include "core/Settings.h"
#include "ui/AppIcon.h"
#include "ui/MainWindow.h"
#include "ui/GuiThread.h"
#include "ui/QtDownloadWindows.h"
#include "ui/QtHistorySink.h"
#include "ui/QtMessageFilter.h"
#include "ui/QtPrompts.h"
#include "ui/QtText.h"
#include "ui/QtSelectedTransfer.h"
#include "ui/QtTransferList.h"
#include "ui/QtWindowOps.h"
#include "ui/OptionsDialog.h"

#include <QMessageBox>
#include <QSystemTrayIcon>

namespace tdv::ui {

namespace {

// Without a display the terminal shows the history log; Qt's platform notices stay out of
// it, those of the application's own construction included.
int& withMessageFilter(int& argc) {
    installQtMessageFilter();
    return argc;
}

}  // namespace

Application::Application(int& argc, char** argv, core::MenuActions& actions)
    : QApplication(withMessageFilter(argc), argv), actions_(actions) {
    setApplicationName(QStringLiteral("Tolvane Dovrel"));
    // The window hides instead of closing; the process lives in the notification area.
    setQuitOnLastWindowClosed(false);
}

Application::~Application() { delete mainWindow_.data(); }

void Application::installPrompts() { core::setPrompts(&qtPrompts()); }

std::function<void()> Application::optionsDialog() { return firstRunOptionsDialog(actions_); }

void Application::createMainWindow() {
    installPrompts();
    setWindowIcon(appIcon());
    const bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    auto* window = new MainWindow(trayAvailable, actions_);
    mainWindow_ = window;
    window->keepLayoutIn(core::appSettings());
    connect(window, &MainWindow::exitRequested, this, [this](int status) {
        exitedThroughMenu_ = true;
        exit(status);
    });
    core::setHistorySink(&historySink());
    window->addTrayIcon();
    core::appendHistory("Initializing\r\n");
    // With a tray the window would hide at once: it stays unshown, unbuilt until needed.
    if (trayAvailable)
        window->startInNotificationArea();
    else
        window->OnOpen();
}

transfer::TransferList& Application::transferList() { return qtTransferList(); }
transfer::DownloadWindows& Application::downloadWindows() { return qtDownloadWindows(); }
transfer::RelayedDownloads& Application::relayedDownloads() { return qtTransferList(); }
service::SelectedTransferPeer& Application::selectedTransfer() { return qtSelectedTransfer(); }

void Application::showMessage(const std::string& text) {
    callOnGuiThread(
        [&] {
            QMessageBox::critical(nullptr, QStringLiteral("Tolvane Dovrel"), displayText(text));
            return true;
        },
        false);
}

void Application::endFromSignal() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (exitedThroughMenu_) return;
            exitedThroughMenu_ = true;
            if (mainWindow_) mainWindow_->removeTrayIcon();
            actions_.exitProgram(true);
            exit(0);
        },
        Qt::QueuedConnection);
}

int Application::runMessageLoop() {
    const int status = exec();
    // Instance exit when the loop ended some other way; Exit has run its own steps.
    if (!exitedThroughMenu_) actions_.exitProgram(false);
    delete mainWindow_.data();
    return status;
}

}  // namespace tdv::ui

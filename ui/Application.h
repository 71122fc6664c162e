#pragma once
// The application object: the Qt application and the shell start-up builds the
// running instance with.
#include "core/Startup.h"
#include "service/chat/ChatNeeds.h"
#include "transfer/TransferSeams.h"
#include "transfer/records/TransferWindow.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QPointer>

#include <string>

namespace tdv::ui {

class Application : public QApplication, public core::AppShell {
    Q_OBJECT
public:
    Application(int& argc, char** argv, core::MenuActions& actions);
    ~Application() override;

    void createMainWindow() override;
    void showMessage(const std::string& text) override;
    void installPrompts() override;
    std::function<void()> optionsDialog() override;

    // Runs the message loop, then the instance exit when the loop ended other than
    // through the tray's Exit. Returns the process status.
    int runMessageLoop();
    // From any thread (the one that takes termination signals): ends the program on the
    // GUI thread as Exit does, logout included, without asking.
    void endFromSignal();

    MainWindow* mainWindow() const { return mainWindow_; }

    // What the download and upload flows and the peer protocol are handed: the transfer
    // list, the download flow's windows and the relayed downloads waiting in the list. One
    // each for the whole run; they answer from the main window while it exists.
    static transfer::TransferList& transferList();
    static transfer::DownloadWindows& downloadWindows();
    static transfer::RelayedDownloads& relayedDownloads();
    static service::SelectedTransferPeer& selectedTransfer();

private:
    core::MenuActions& actions_;
    QPointer<MainWindow> mainWindow_;
    bool exitedThroughMenu_ = false;
};

}  // namespace tdv::ui

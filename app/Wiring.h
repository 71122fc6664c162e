#pragma once
// The program's object graph: every subsystem gets its collaborators from here.
#include "core/CommandChannel.h"
#include "core/History.h"
#include "core/Startup.h"
#include "core/UiInterfaces.h"
#include "library/LibraryWiring.h"
#include "platform/Clock.h"
#include "service/Session.h"
#include "app/HeadlessTransfers.h"
#include "app/StandIns.h"
#include "app/TransferNeeds.h"
#include "transfer/TransferEngine.h"

#include <memory>

namespace tdv::app {

class ProgramWiring final : public core::StartupServices,
                            public core::ChannelClient,
                            public core::ExitSteps,
                            public core::MenuActions,
                            public service::SavedTicketHandler,
                            public service::TransferListView {
public:
    explicit ProgramWiring(platform::Clock& clock);

    // core::StartupServices
    void settingsLoaded(core::SettingsStore& settings) override;
    bool serviceReachable() override;
    void startSession() override;
    core::CommandChannel& commandChannel() override { return channel_; }
    core::ExitSteps& exitSteps() override { return *this; }

    // core::ChannelClient
    void handleTicket(std::string& ticket) override;
    void startStartPage() override;

    // core::ExitSteps
    void logout() override;
    void closeCommandChannel() override;
    void closePeerListener() override;
    void destroyNapster() override {}

    // core::MenuActions
    void openStartPage() override { startStartPage(); }
    void exitProgram(bool withLogout) override { core::runExitSteps(*this, withLogout); }

    // service::SavedTicketHandler, service::TransferListView
    void handleSavedTicket() override { channel_.handleSavedTicket(); }
    bool hasListedTransfers() override { return transferList_->hasListedTransfers(); }

    service::Session* session() { return session_.get(); }  // null before settingsLoaded

    // The main window's transfer list, download windows and waiting relayed downloads, for
    // a run with windows; called before start-up. Without it the flows get the headless ones.
    void useWindows(transfer::TransferList& list, transfer::DownloadWindows& windows,
                    transfer::RelayedDownloads& relayed);
    transfer::TransferList& transferList() { return *transferList_; }
    transfer::DownloadWindows& downloadWindows() { return *downloadWindows_; }
    HeadlessTransferList& headlessTransferList() { return headlessList_; }

private:
    platform::Clock& clock_;
    NoUpdates updates_;
    NoChatPrompt chat_;
    NoPushRequests pushRequests_;
    library::SessionLibrary library_;
    core::CommandChannel channel_;
    ProgramHistory history_;
    SessionIdentity identity_;
    NoUploads uploads_;
    NoReceiveLoop receiveLoop_;
    core::SettingsStore* settings_ = nullptr;
    HeadlessTransferList headlessList_;
    HeadlessDownloadWindows headlessWindows_;
    transfer::TransferList* transferList_ = &headlessList_;
    transfer::DownloadWindows* downloadWindows_ = &headlessWindows_;
    transfer::RelayedDownloads* relayed_ = &headlessList_;
    // Built once the settings and the deployment exist; they live as long as the process
    // (their threads are detached).
    std::unique_ptr<TransferSettingsOf> transferSettings_;
    std::unique_ptr<transfer::TransferEngine> transfers_;
    std::unique_ptr<service::Session> session_;
};

}  // namespace tdv::app

#pragma once
// The program's object graph: every subsystem gets its collaborators from here.
#include "core/CommandChannel.h"
#include "core/History.h"
#include "core/Startup.h"
#include "core/UiInterfaces.h"
#include "library/LibraryWiring.h"
#include "platform/Clock.h"
#include "service/Session.h"
#include "app/DownloadNeeds.h"
#include "app/LibraryForTransfersOf.h"
#include "app/StandIns.h"
#include "app/TransferNeeds.h"
#include "app/WindowStandIns.h"
#include "transfer/DownloadFlow.h"
#include "transfer/ReceiveLoop.h"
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
    void mainWindowOpened() override;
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
    bool hasListedTransfers() override { return core::hasListedTransfers(); }

    service::Session* session() { return session_.get(); }  // null before settingsLoaded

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
    NoRelayedDownloads relayed_;
    LibraryForTransfersOf libraryForTransfers_;
    transfer::ReceiveLoop receiveLoop_;
    NoTransferList transferList_;
    NoDownloadWindows downloadWindows_;
    NoRelayRequests relayRequests_;
    NoNapsterTickets napsterTickets_;
    // Built once the settings and the deployment exist; they live as long as the process
    // (their threads are detached).
    std::unique_ptr<TransferSettingsOf> transferSettings_;
    std::unique_ptr<transfer::TransferEngine> transfers_;
    std::unique_ptr<service::Session> session_;
    std::unique_ptr<SessionFolderSharing> folderSharing_;
    std::unique_ptr<transfer::DownloadFlow> downloads_;  // last: its threads use everything above
};

}  // namespace tdv::app

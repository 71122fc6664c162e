#pragma once
// The program's object graph: every subsystem gets its collaborators from here.
#include "core/CommandChannel.h"
#include "core/CommandLine.h"
#include "core/History.h"
#include "core/Startup.h"
#include "core/UiInterfaces.h"
#include "library/LibraryWiring.h"
#include "platform/Clock.h"
#include "service/chat/Chat.h"
#include "service/chat/ChatPrompt.h"
#include "service/chat/ChatWindows.h"
#include "service/session/ServiceThreads.h"
#include "service/session/Session.h"
#include "ui/QtChatInvitationAsker.h"
#include "service/update/UpdateFlow.h"
#include "ui/QtUpdateUi.h"
#include "app/DownloadNeeds.h"
#include "app/HeadlessTransfers.h"
#include "app/LibraryForTransfersOf.h"
#include "app/StandIns.h"
#include "app/TransferNeeds.h"
#include "napster/Napster.h"
#include "napster/NapsterDownloads.h"
#include "transfer/downloads/DownloadFlow.h"
#include "transfer/uploads/PushRequests.h"
#include "transfer/downloads/ReceiveLoop.h"
#include "transfer/downloads/UnfinishedDownloads.h"
#include "transfer/records/EndedTransfers.h"
#include "transfer/TransferEngine.h"
#include "transfer/uploads/UploadSender.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace tdv::app {

class ProgramWiring final : public core::StartupServices,
                            public transfer::NapsterTickets,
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
    core::SessionValues& sessionValues() override { return sessionValues_; }

    // core::ChannelClient
    void handleTicket(std::string& ticket) override;
    void startStartPage() override;
    void appendHistory(const std::string& text) override { history_.appendHistory(text); }

    // core::ExitSteps
    void logout() override;
    void closeCommandChannel() override;
    void closePeerListener() override;
    void endConnections() override;
    void destroyNapster() override;
    void endDownloads() override { receiveLoop_.endAllDownloads(); }

    // transfer::NapsterTickets: the Napster gateway, while it exists.
    bool handlesNapsterTickets() override;
    void startServiceSearch(const std::string& ticket) override;
    void startNapsterDownload(transfer::TransferRef record) override;

    // core::MenuActions
    void openStartPage() override { startStartPage(); }
    void exitProgram(bool withLogout) override { core::runExitSteps(*this, withLogout); }
    void openChat() override;  // OnChatButton, on a thread of its own: it waits for the service
    void sendNewOptions() override;
    bool sessionBusy() override;
    bool checkMemberId(const std::string& memberId, const std::string& password) override;
    void sendAcceptChat() override;
    std::vector<core::UnfinishedDownloadEntry> unfinishedDownloads() override;
    // On a thread of its own: the ticket's checks may ask the user.
    void resumeDownload(const std::string& folder, const std::string& name) override;
    std::vector<core::EndedTransferRow> endedTransfers() override;
    void transferEnded(const core::EndedTransferRow& row) override;
    void endedTransferRemoved(const core::EndedTransferRow& row) override;
    void endedTransfersCleared() override;

    // service::SavedTicketHandler, service::TransferListView
    void handleSavedTicket() override { channel_.handleSavedTicket(); }
    bool hasListedTransfers() override { return transferList_->hasListedTransfers(); }

    service::Session* session() { return session_.get(); }  // null before settingsLoaded
    napster::Napster* napster() { return napster_.get(); }  // null before settingsLoaded and after exit
    service::Chat* chat() { return chat_.get(); }            // null before settingsLoaded

    // The main window's transfer list, download windows and waiting relayed downloads, for
    // a run with windows; called before start-up. Without it the flows get the headless ones.
    void useWindows(transfer::TransferList& list, transfer::DownloadWindows& windows,
                    transfer::RelayedDownloads& relayed);
    transfer::TransferList& transferList() { return *transferList_; }
    // The main window's selected transfer, for the Chat button; called before start-up.
    void useSelection(service::SelectedTransferPeer& selected) { selected_ = &selected; }
    transfer::DownloadWindows& downloadWindows() { return *downloadWindows_; }
    // The switches this run was started with, for the program an update starts in its
    // place; called before start-up.
    void useCommandLine(const core::CommandLine& commandLine) {
        passOnSwitches_ = core::switchesToPassOn(commandLine);
        headlessList_.echoTransfers(commandLine.echoTransfers);
    }

private:
    service::UpdateEnv updateEnv(const std::string& programFolder);

    platform::Clock& clock_;
    ui::QtUpdateUi updateUi_{clock_};
    std::unique_ptr<service::UpdateFlow> updates_;  // built with the session
    std::vector<std::string> passOnSwitches_;
    std::atomic<bool> channelClosedForUpdate_{false};
    service::DesktopChatWindows chatWindows_;
    ui::QtChatInvitationAsker chatAsker_{clock_};
    NoSelectedTransfer noSelection_;
    service::SelectedTransferPeer* selected_ = &noSelection_;
    service::ServiceThreads chatThreads_;
    service::ServiceThreads resumeThreads_;
    core::SessionValues sessionValues_;  // before everything that is handed it
    core::CommandChannel channel_;
    ProgramHistory history_;
    SessionIdentity identity_;
    LibraryForTransfersOf libraryForTransfers_;
    transfer::ReceiveLoop receiveLoop_;
    core::SettingsStore* settings_ = nullptr;
    HeadlessTransferList headlessList_;
    HeadlessDownloadWindows headlessWindows_;
    transfer::TransferList* transferList_ = &headlessList_;
    transfer::DownloadWindows* downloadWindows_ = &headlessWindows_;
    transfer::RelayedDownloads* relayed_ = &headlessList_;
    service::ServiceRelayRequester relayRequests_;
    // Built once the settings and the deployment exist; they live as long as the process
    // (their threads are detached).
    std::unique_ptr<TransferSettingsOf> transferSettings_;
    std::unique_ptr<transfer::UploadSender> uploads_;
    std::unique_ptr<transfer::TransferEngine> transfers_;
    // Built once the settings exist; live as long as the process (their threads are detached).
    std::unique_ptr<service::Chat> chat_;
    std::unique_ptr<service::ChatPrompt> chatPrompt_;
    // The one Napster object: from the settings load to the exit.
    std::mutex napsterMutex_;
    std::unique_ptr<napster::Napster> napster_;
    std::unique_ptr<napster::NapsterDownloads> napsterDownloads_;  // goes before napster_
    std::unique_ptr<transfer::UnfinishedDownloads> unfinishedDownloads_;
    std::unique_ptr<transfer::EndedTransfers> endedTransfers_;  // the main window's; built with the settings
    std::unique_ptr<library::ShareLibrary> shareLibrary_;
    std::unique_ptr<library::SessionLibrary> sessionLibrary_;
    std::unique_ptr<transfer::PushRequests> pushRequests_;
    std::unique_ptr<service::Session> session_;
    std::unique_ptr<SessionFolderSharing> folderSharing_;
    std::unique_ptr<transfer::DownloadFlow> downloads_;  // last: its threads use everything above
};

}  // namespace tdv::app

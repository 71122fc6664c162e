#pragma once
// The program's object graph: every subsystem gets its collaborators from here.
#include "core/CommandChannel.h"
#include "core/History.h"
#include "core/Startup.h"
#include "core/UiInterfaces.h"
#include "library/LibraryWiring.h"
#include "platform/Clock.h"
#include "service/Session.h"
#include "app/StandIns.h"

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
    void sendNewOptions() override;
    bool sessionBusy() override;
    bool checkMemberId(const std::string& memberId, const std::string& password) override;
    void sendAcceptChat() override;

    // service::SavedTicketHandler, service::TransferListView
    void handleSavedTicket() override { channel_.handleSavedTicket(); }
    bool hasListedTransfers() override { return core::hasListedTransfers(); }

    service::Session* session() { return session_.get(); }  // null before settingsLoaded

private:
    platform::Clock& clock_;
    NoPeerListener peerListener_;
    NoUpdates updates_;
    NoChatPrompt chat_;
    NoPushRequests pushRequests_;
    library::SessionLibrary library_;
    core::CommandChannel channel_;
    // Built once the settings exist; lives as long as the process (its threads are detached).
    std::unique_ptr<service::Session> session_;
};

}  // namespace tdv::app

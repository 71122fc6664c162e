#include "app/Wiring.h"

#include "app/TicketInbox.h"
#include "core/SessionValues.h"
#include "platform/Deployment.h"
#include "service/Reachability.h"

namespace tdv::app {

ProgramWiring::ProgramWiring(platform::Clock& clock)
    : clock_(clock),
      channel_(*this, clock, core::session()),
      identity_(core::session()),
      headlessWindows_([this] { return settings_ ? settings_->current()->settings.DloadDir : std::string(); }) {}

void ProgramWiring::useWindows(transfer::TransferList& list, transfer::DownloadWindows& windows,
                               transfer::RelayedDownloads& relayed) {
    transferList_ = &list;
    downloadWindows_ = &windows;
    relayed_ = &relayed;
}

void ProgramWiring::settingsLoaded(core::SettingsStore& settings) {
    settings_ = &settings;
    transferSettings_ = std::make_unique<TransferSettingsOf>(settings);
    const auto deployment = platform::deployment();
    transfers_ = std::make_unique<transfer::TransferEngine>(transfer::TransferCollaborators{
        clock_, *transferSettings_, identity_, history_, uploads_, receiveLoop_, *relayed_,
        transfer::PeerBanners{deployment->CurrentBanner, deployment->OlderBanner}, deployment->ProbeServerHost});
    session_ = std::make_unique<service::Session>(service::SessionCollaborators{
        clock_, core::session(), settings, library_, transfers_->peerListener(), updates_, chat_, pushRequests_,
        *this, *this});
}

bool ProgramWiring::serviceReachable() { return service::CheckServiceReachable(); }

void ProgramWiring::startSession() {
    if (session_) session_->startSessionThread();
}

void ProgramWiring::handleTicket(std::string& ticket) { saveTicketToInbox(ticket); }

void ProgramWiring::startStartPage() {
    if (session_) session_->startStartPageThread();
}

void ProgramWiring::logout() {
    if (session_) session_->Logout();
}

void ProgramWiring::closeCommandChannel() { channel_.closeServer(); }

void ProgramWiring::closePeerListener() {
    if (transfers_) transfers_->peerListener().close();
}

}  // namespace tdv::app

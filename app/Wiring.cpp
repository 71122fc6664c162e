#include "app/Wiring.h"

#include "core/SessionValues.h"
#include "platform/Deployment.h"
#include "service/Reachability.h"

namespace tdv::app {

ProgramWiring::ProgramWiring(platform::Clock& clock)
    : clock_(clock),
      channel_(*this, clock, core::session()),
      identity_(core::session()),
      receiveLoop_(clock, libraryForTransfers_) {}

void ProgramWiring::settingsLoaded(core::SettingsStore& settings) {
    transferSettings_ = std::make_unique<TransferSettingsOf>(settings);
    const auto deployment = platform::deployment();
    transfers_ = std::make_unique<transfer::TransferEngine>(transfer::TransferCollaborators{
        clock_, *transferSettings_, identity_, history_, uploads_, receiveLoop_, relayed_,
        transfer::PeerBanners{deployment->CurrentBanner, deployment->OlderBanner}, deployment->ProbeServerHost});
    receiveLoop_.useDownloadSlots(transfers_->downloadSlots());
    session_ = std::make_unique<service::Session>(service::SessionCollaborators{
        clock_, core::session(), settings, library_, transfers_->peerListener(), updates_, chat_, pushRequests_,
        *this, *this});
    folderSharing_ = std::make_unique<SessionFolderSharing>(*session_);
    downloads_ = std::make_unique<transfer::DownloadFlow>(transfer::DownloadFlowCollaborators{
        clock_, settings, identity_, history_, libraryForTransfers_, transferList_, downloadWindows_, *folderSharing_,
        relayRequests_, napsterTickets_, transfers_->directDownload(), receiveLoop_});
}

void ProgramWiring::mainWindowOpened() {
    if (downloads_) downloads_->startDispatcher();
}

bool ProgramWiring::serviceReachable() { return service::CheckServiceReachable(); }

void ProgramWiring::startSession() {
    if (session_) session_->startSessionThread();
}

void ProgramWiring::handleTicket(std::string& ticket) {
    if (downloads_) downloads_->handleTicket(ticket);
}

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

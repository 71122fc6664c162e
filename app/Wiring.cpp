#include "app/Wiring.h"

#include "app/TicketInbox.h"
#include "core/SessionValues.h"
#include "platform/Deployment.h"
#include "service/Reachability.h"

namespace tdv::app {

ProgramWiring::ProgramWiring(platform::Clock& clock)
    : clock_(clock), channel_(*this, clock, core::session()), identity_(core::session()) {}

void ProgramWiring::settingsLoaded(core::SettingsStore& settings) {
    transferSettings_ = std::make_unique<TransferSettingsOf>(settings);
    const auto deployment = platform::deployment();
    transfers_ = std::make_unique<transfer::TransferEngine>(transfer::TransferCollaborators{
        clock_, *transferSettings_, identity_, history_, uploads_, receiveLoop_, relayed_,
        transfer::PeerBanners{deployment->CurrentBanner, deployment->OlderBanner}, deployment->ProbeServerHost});
    uploads_.useSlots(transfers_->uploadSlots());
    pushRequests_ = std::make_unique<transfer::PushRequests>(transfer::PushRequestCollaborators{
        identity_, history_, transferList_, transfers_->pushedUpload(), uploads_});
    session_ = std::make_unique<service::Session>(service::SessionCollaborators{
        clock_, core::session(), settings, library_, transfers_->peerListener(), updates_, chat_, *pushRequests_,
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

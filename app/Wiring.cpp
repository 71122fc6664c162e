#include "app/Wiring.h"

#include "app/TicketInbox.h"
#include "core/SessionValues.h"
#include "service/CheckMemberId.h"
#include "service/Reachability.h"

namespace tdv::app {

ProgramWiring::ProgramWiring(platform::Clock& clock)
    : clock_(clock), channel_(*this, clock, core::session()) {}

void ProgramWiring::settingsLoaded(core::SettingsStore& settings) {
    session_ = std::make_unique<service::Session>(service::SessionCollaborators{
        clock_, core::session(), settings, library_, peerListener_, updates_, chat_, pushRequests_, *this, *this});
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

void ProgramWiring::closePeerListener() { peerListener_.close(); }

// The first run's options dialog opens before the session exists; the session it then
// starts logs in with the new options anyway.
void ProgramWiring::sendNewOptions() {
    if (session_) session_->SendNewOptions();
}

bool ProgramWiring::sessionBusy() { return core::session().sessionBusy(); }

bool ProgramWiring::checkMemberId(const std::string& memberId, const std::string& password) {
    return service::CheckMemberId(memberId, password, clock_, core::session());
}

// The chat invitations own this request; until they are wired in, the service learns
// ChatAccept at the next login.
void ProgramWiring::sendAcceptChat() {}

}  // namespace tdv::app

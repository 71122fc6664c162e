#include "app/Wiring.h"

#include "app/TicketInbox.h"
#include "core/SessionValues.h"
#include "service/Reachability.h"

namespace tdv::app {

ProgramWiring::ProgramWiring(platform::Clock& clock)
    : clock_(clock), channel_(*this, clock, core::session()) {}

void ProgramWiring::settingsLoaded(core::SettingsStore& settings) {
    updates_ = std::make_unique<service::UpdateFlow>(updateEnv(settings.environment().programFolder));
    session_ = std::make_unique<service::Session>(service::SessionCollaborators{
        clock_, core::session(), settings, library_, peerListener_, *updates_, chat_, pushRequests_, *this, *this});
}

service::UpdateEnv ProgramWiring::updateEnv(const std::string& programFolder) {
    service::UpdateEnv env;
    env.clock = &clock_;
    env.programFolder = programFolder;
    env.ui = &updateUi_;
    env.process = &service::systemProcessControl();
    env.logout = [this] { logout(); };
    env.declineOptional = [this] {
        if (session_) session_->setOfferUpdates(false);
    };
    env.hasListedTransfers = [this] { return hasListedTransfers(); };
    env.closeListeningSockets = [this] {
        closeCommandChannel();
        closePeerListener();
        core::session().setListenerClosed();  // the next session opens it again
    };
    return env;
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

}  // namespace tdv::app

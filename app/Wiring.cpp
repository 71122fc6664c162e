#include "app/Wiring.h"

#include "app/TicketInbox.h"
#include "core/SessionValues.h"
#include "service/Reachability.h"

namespace tdv::app {

ProgramWiring::ProgramWiring(platform::Clock& clock)
    : clock_(clock), channel_(*this, clock, core::session()) {}

void ProgramWiring::settingsLoaded(core::SettingsStore& settings) {
    // The shell has installed its prompts before the settings were loaded.
    shareLibrary_ = std::make_unique<library::ShareLibrary>(library::ShareLibraryCollaborators{
        settings, core::session(), clock_, core::prompts(), {},
        library::shareCacheFileIn(settings.environment().programFolder)});
    sessionLibrary_ = std::make_unique<library::SessionLibrary>(*shareLibrary_);
    session_ = std::make_unique<service::Session>(service::SessionCollaborators{
        clock_, core::session(), settings, *sessionLibrary_, peerListener_, updates_, chat_, pushRequests_, *this,
        *this});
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

#include "core/OpenInBrowser.h"
#include "platform/Deployment.h"
#include "service/session/Reachability.h"
#include "service/session/Session.h"

namespace tdv::service {

std::string startPageAddress(bool loggedIn, const std::string& sessionUserId) {
    std::string page = "http://" + platform::deployment()->DefaultServiceHost + StartPagePath;
    if (loggedIn) page += "?ID=" + sessionUserId;
    return page;
}

void Session::StartPageThread() {
    // The login gets up to 90 seconds; after that the page opens as soon as the service answers.
    bool ready = false;
    for (int second = 0; second < 90 && !ready; ++second) {
        if (!c_.values.isLoggedOut() && CheckServiceReachable())
            ready = true;
        else if (!c_.clock.sleepSeconds(1))
            return;
    }
    while (!ready) {
        if (CheckServiceReachable())
            ready = true;
        else if (!c_.clock.sleepSeconds(30))
            return;
    }
    std::string address;
    {
        // The state and the id it goes with are read together.
        platform::LockGuard g(c_.values.loginStateLock());
        address = startPageAddress(!c_.values.isLoggedOut(), c_.values.sessionUserId());
    }
    core::OpenInBrowser(address);
}

void Session::startStartPageThread() { threads_.start([this] { StartPageThread(); }); }

}  // namespace tdv::service

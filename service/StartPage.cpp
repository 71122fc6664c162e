#include "core/OpenInBrowser.h"
#include "core/SessionValues.h"
#include "platform/Clock.h"
#include "platform/Deployment.h"
#include "service/Reachability.h"
#include "service/ServiceThreads.h"
#include "service/Session.h"

namespace tdv::service {

std::string startPageAddress(bool loggedIn, const std::string& sessionUserId) {
    std::string page = "http://" + platform::deployment().DefaultServiceHost + StartPagePath;
    if (loggedIn) page += "?ID=" + sessionUserId;
    return page;
}

void StartPageThread() {
    core::SessionValues& s = core::session();
    // The login gets up to 90 seconds; after that the page opens as soon as the service answers.
    bool ready = false;
    for (int second = 0; second < 90 && !ready; ++second) {
        if (!s.isLoggedOut() && CheckServiceReachable())
            ready = true;
        else if (!platform::sleepSeconds(1))
            return;
    }
    while (!ready) {
        if (CheckServiceReachable())
            ready = true;
        else if (!platform::sleepSeconds(30))
            return;
    }
    core::OpenInBrowser(startPageAddress(!s.isLoggedOut(), currentSessionUserId()));
}

void startStartPageThread() { startServiceThread([] { StartPageThread(); }); }

}  // namespace tdv::service

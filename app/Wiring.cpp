#include "app/Wiring.h"

#include "app/TicketInbox.h"
#include "core/CommandChannel.h"
#include "core/Startup.h"
#include "library/LibraryWiring.h"
#include "service/Reachability.h"
#include "service/Session.h"

namespace tdv::app {

void wireApplication() {
    core::setTicketHandler(saveTicketToInbox);

    core::setSessionStarter(service::startSessionThread);
    core::setStartPageStarter(service::startStartPageThread);
    core::setReachabilityCheck(service::CheckServiceReachable);
    core::setExitStep(core::ExitStep::Logout, service::Logout);

    library::wireLibrary();
}

}  // namespace tdv::app

// The steps of the exit paths.
#include "core/Startup.h"

namespace tdv::core {

void runExitStep(const std::function<void()>& step) {
    try {
        step();
    } catch (...) {
        // A failing step (a logout that cannot reach the service) must not keep the
        // sockets open: the next steps still run.
    }
}

void runExitSteps(ExitSteps& steps, bool withLogout) {
    runExitStep([&] { steps.endDownloads(); });
    if (withLogout) runExitStep([&] { steps.logout(); });
    runExitStep([&] { steps.closeCommandChannel(); });
    runExitStep([&] { steps.closePeerListener(); });
    runExitStep([&] { steps.endConnections(); });
    if (withLogout) runExitStep([&] { steps.destroyNapster(); });
}

}  // namespace tdv::core

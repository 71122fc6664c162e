// The steps of the exit paths, registered by the layers that own them.
#include "core/CommandChannel.h"
#include "core/Startup.h"

#include <array>
#include <mutex>

namespace tdv::core {

namespace {

constexpr std::size_t StepCount = 4;

struct StepTable {
    std::mutex mutex;
    std::array<std::function<void()>, StepCount> steps{
        std::function<void()>{}, std::function<void()>{closeCommandServer},
        std::function<void()>{}, std::function<void()>{}};
};

StepTable& table() {
    static StepTable t;
    return t;
}

}  // namespace

void setExitStep(ExitStep which, std::function<void()> step) {
    std::lock_guard<std::mutex> g(table().mutex);
    table().steps[static_cast<std::size_t>(which)] = std::move(step);
}

void runExitStep(ExitStep which) {
    std::function<void()> step;
    {
        std::lock_guard<std::mutex> g(table().mutex);
        step = table().steps[static_cast<std::size_t>(which)];
    }
    if (!step) return;
    try {
        step();
    } catch (...) {
        // A failing step (a logout that cannot reach the service) must not keep the
        // sockets open: the next steps still run.
    }
}

void runExitSteps(bool withLogout) {
    if (withLogout) runExitStep(ExitStep::Logout);
    runExitStep(ExitStep::CloseCommandChannel);
    runExitStep(ExitStep::ClosePeerListener);
    if (withLogout) runExitStep(ExitStep::DestroyNapster);
}

}  // namespace tdv::core

// The program's entry: parse the command line, build the application object, wire
// the subsystems together and hand over to start-up.
#include "app/HeadlessShell.h"
#include "app/Wiring.h"
#include "core/CommandLine.h"
#include "core/Startup.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/ProgramVersion.h"
#include "platform/Signals.h"
#include "ui/Application.h"

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// Without windows the process lives until a termination signal, then ends as Exit does.
int runHeadless(const tdv::core::CommandLine& commandLine, tdv::app::ProgramWiring& wiring) {
    tdv::app::HeadlessShell shell;
    const tdv::core::StartupResult started = tdv::core::runStartup(commandLine, shell, wiring);
    if (!started.keepRunning) return started.exitStatus;
    tdv::platform::waitForTerminationSignal();
    tdv::core::runExitSteps(wiring, true);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    tdv::core::CommandLineResult parsed = tdv::core::parseCommandLine(args);
    if (!parsed.commandLine) {
        std::fprintf(stderr, "tolvane-dovrel: %s\n\n%s", parsed.error.c_str(),
                     tdv::core::commandLineUsage("tolvane-dovrel").c_str());
        return 2;
    }
    if (parsed.commandLine->help) {
        std::fputs(tdv::core::commandLineUsage("tolvane-dovrel").c_str(), stdout);
        return 0;
    }
    if (parsed.commandLine->version) {
        std::printf("tolvane-dovrel %sa\n", tdv::platform::ProgramVersion);
        return 0;
    }

    // Worker threads are detached and may outlive main's frame: the wiring lives as long
    // as the process.
    static tdv::app::ProgramWiring wiring(tdv::platform::systemClock());
    wiring.useCommandLine(*parsed.commandLine);
    // Before any thread starts, so that only the thread that waits for them takes them.
    tdv::platform::blockTerminationSignals();
    if (parsed.commandLine->headless) tdv::platform::exitProcess(runHeadless(*parsed.commandLine, wiring));

    // Qt sees only the program name, so that no argument (a ticket path, "none") is
    // taken for one of its own options.
    static int qtArgc = 1;
    static char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("tolvane-dovrel"), nullptr};
    static tdv::ui::Application app(qtArgc, qtArgv, wiring);
    wiring.useWindows(app.transferList(), app.downloadWindows(), app.relayedDownloads());
    wiring.useSelection(app.selectedTransfer());
    // `kill PID` or Ctrl-C ends the client as Exit does, with a logout.
    std::thread([] {
        tdv::platform::waitForTerminationSignal();
        app.endFromSignal();
    }).detach();
    tdv::core::StartupResult started = tdv::core::runStartup(*parsed.commandLine, app, wiring);
    const int status = started.keepRunning ? app.runMessageLoop() : started.exitStatus;
    // Detached worker threads may still be running and reach the application object or
    // static state: end at once rather than destroy either under their feet.
    tdv::platform::exitProcess(status);
}

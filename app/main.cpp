// The program's entry: parse the command line, build the application object, wire
// the subsystems together and hand over to start-up.
#include "app/Wiring.h"
#include "core/CommandLine.h"
#include "core/Startup.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "ui/CQorvinApp.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    tdv::core::CommandLineResult parsed = tdv::core::parseCommandLine(args);
    if (!parsed.commandLine) {
        std::fprintf(stderr, "tolvane-dovrel: %s\n", parsed.error.c_str());
        return 2;
    }

    // Worker threads are detached and may outlive main's frame: the wiring lives as long
    // as the process.
    static tdv::app::ProgramWiring wiring(tdv::platform::systemClock());
    // Qt sees only the program name, so that no argument (a ticket path, "none") is
    // taken for one of its own options.
    static int qtArgc = 1;
    static char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("tolvane-dovrel"), nullptr};
    tdv::ui::CQorvinApp app(qtArgc, qtArgv, wiring);
    tdv::core::StartupResult started = tdv::core::runStartup(*parsed.commandLine, app, wiring);
    const int status = started.keepRunning ? app.runMessageLoop() : started.exitStatus;
    // Detached worker threads may still be running and reach the application object or
    // static state: end at once rather than destroy either under their feet.
    tdv::platform::exitProcess(status);
}

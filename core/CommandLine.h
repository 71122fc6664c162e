#pragma once
// Switches begin with "--"; the first argument that is not a switch is the
// program's argument (a ticket path, "none", or empty).
#include <optional>
#include <string>
#include <vector>

namespace tdv::core {

struct CommandLine {
    std::string home;            // --home DIR
    std::string deploymentFile;  // --deployment FILE
    double timeScale = 1.0;      // --time-scale=F
    bool echoHistory = false;    // --echo-history
    // --echo-transfers: without windows, every transfer's status changes and its end on
    // standard output, each with the seconds since the start.
    bool echoTransfers = false;
    // --headless: no windows and no tray; the instance lock and the command channel are the
    // program folder's, so it runs beside the windowed client but never twice on one home.
    bool headless = false;
    bool help = false;     // --help or -h: print the usage and end
    bool version = false;  // --version: print the version and end
    std::string argument;
};

struct CommandLineResult {
    std::optional<CommandLine> commandLine;
    std::string error;  // a clear message when commandLine is empty
};

CommandLineResult parseCommandLine(const std::vector<std::string>& args);  // args without argv[0]

// What --help prints: the argument and every switch, one line each.
std::string commandLineUsage(const std::string& program);
// The switches that were given, written so that parseCommandLine reads the same values
// back: what a program started in this one's place (the update's new version) is given,
// so it runs on the same home, deployment, time scale and output.
std::vector<std::string> switchesToPassOn(const CommandLine& commandLine);

}  // namespace tdv::core

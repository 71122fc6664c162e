#include "core/CommandLine.h"

#include <array>
#include <charconv>
#include <cmath>

namespace tdv::core {

namespace {

// A decimal number greater than 0, nothing after it.
std::optional<double> parseTimeScale(const std::string& text) {
    double value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    auto [end, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
    // The end check refuses trailing text, so "1.5x" and "1e3" both fail: the fixed format stops
    // at the "e". from_chars also accepts "inf" and "nan", which is why the value must be finite.
    if (ec != std::errc() || end != last || !std::isfinite(value) || value <= 0) return std::nullopt;
    return value;
}

CommandLineResult failure(std::string text) {
    return CommandLineResult{std::nullopt, std::move(text)};
}

}  // namespace

CommandLineResult parseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    bool haveArgument = false;
    bool switchesEnded = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!switchesEnded && (arg == "-h" || arg == "--help")) {
            result.help = true;
            continue;
        }
        // A single dash and a letter is a mistyped switch, not a ticket path.
        if (!switchesEnded && arg.size() == 2 && arg[0] == '-' && arg[1] != '-') return failure("Unknown switch " + arg);
        if (switchesEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            // Only the first plain argument counts; later ones are ignored.
            if (!haveArgument) {
                result.argument = arg;
                haveArgument = true;
            }
            continue;
        }
        if (arg == "--") {  // everything after it is plain, even when it begins with "--"
            switchesEnded = true;
            continue;
        }

        const auto eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        std::optional<std::string> value;
        if (eq != std::string::npos) value = arg.substr(eq + 1);

        if (name == "--echo-history" || name == "--echo-transfers" || name == "--headless" || name == "--version") {
            if (value) return failure("The switch " + name + " takes no value");
            (name == "--headless"         ? result.headless
             : name == "--version"        ? result.version
             : name == "--echo-transfers" ? result.echoTransfers
                                          : result.echoHistory) = true;
            continue;
        }
        if (name != "--home" && name != "--deployment" && name != "--time-scale")
            return failure("Unknown switch " + name);

        if (!value) {
            if (i + 1 >= args.size()) return failure("The switch " + name + " needs a value");
            value = args[++i];
        }
        if (value->empty()) return failure("The switch " + name + " needs a value");

        if (name == "--home") {
            result.home = *value;
        } else if (name == "--deployment") {
            result.deploymentFile = *value;
        } else {
            auto scale = parseTimeScale(*value);
            if (!scale)
                return failure("The switch --time-scale needs a decimal number greater than 0, not \"" + *value + "\"");
            result.timeScale = *scale;
        }
    }
    return CommandLineResult{result, {}};
}

std::string commandLineUsage(const std::string& program) {
    return "Usage: " + program +
           " [SWITCHES] [TICKET]\n"
           "\n"
           "The Tolvane Dovrel client. TICKET is a download ticket file the web site hands over\n"
           "(a running client is given it and this one ends), or \"none\".\n"
           "\n"
           "Switches:\n"
           "  --home DIR          use DIR as the home folder (settings, program folder)\n"
           "  --deployment FILE   read the service addresses and texts from FILE\n"
           "  --time-scale=F      multiply every wait of the program by F (F > 0)\n"
           "  --echo-history      print the history log on standard output as well\n"
           "  --echo-transfers    without windows, print each transfer's status changes as well\n"
           "  --headless          run without windows or tray; tickets still reach it\n"
           "  --version           print the version and end\n"
           "  -h, --help          print this help and end\n"
           "  --                  what follows is the ticket, even when it starts with \"-\"\n";
}

std::vector<std::string> switchesToPassOn(const CommandLine& commandLine) {
    std::vector<std::string> out;
    if (!commandLine.home.empty()) out.insert(out.end(), {"--home", commandLine.home});
    if (!commandLine.deploymentFile.empty()) out.insert(out.end(), {"--deployment", commandLine.deploymentFile});
    if (commandLine.timeScale != 1.0) {
        // The shortest fixed notation that reads back as the same number.
        std::array<char, 512> text{};
        auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), commandLine.timeScale,
                                       std::chars_format::fixed);
        if (ec == std::errc()) out.push_back("--time-scale=" + std::string(text.data(), end));
    }
    if (commandLine.echoHistory) out.push_back("--echo-history");
    if (commandLine.echoTransfers) out.push_back("--echo-transfers");
    if (commandLine.headless) out.push_back("--headless");
    return out;
}

}  // namespace tdv::core

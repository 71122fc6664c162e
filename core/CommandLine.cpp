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

        if (name == "--echo-history" || name == "--headless") {
            if (value) return failure("The switch " + name + " takes no value");
            (name == "--headless" ? result.headless : result.echoHistory) = true;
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
    if (commandLine.headless) out.push_back("--headless");
    return out;
}

}  // namespace tdv::core

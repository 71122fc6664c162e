// The command line: the input's NUL-separated pieces are the arguments after argv[0].
#include "core/CommandLine.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (size) args.push_back(current);
    const auto result = tdv::core::parseCommandLine(args);
    if (result.commandLine) {
        const double scale = result.commandLine->timeScale;
        if (!std::isfinite(scale) || scale <= 0) std::abort();
        if (!result.error.empty()) std::abort();
    } else if (result.error.empty()) {
        std::abort();  // a refused command line always says why
    }
    return 0;
}

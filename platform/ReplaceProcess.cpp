#include "platform/ReplaceProcess.h"

#include <unistd.h>

#include <array>

namespace tdv::platform {

bool replaceProcess(const std::string& path, const std::vector<std::string>& passedOn) {
    if (path.empty() || passedOn.size() > MaxPassedOnArguments) return false;
    char empty[] = "";
    // The name, the empty argument, what is passed on and the closing null.
    std::array<char*, MaxPassedOnArguments + 3> argv{};
    std::size_t n = 0;
    argv[n++] = const_cast<char*>(path.c_str());
    argv[n++] = empty;
    for (const std::string& arg : passedOn) argv[n++] = const_cast<char*>(arg.c_str());
    argv[n] = nullptr;
    ::execv(path.c_str(), argv.data());
    return false;
}

}  // namespace tdv::platform

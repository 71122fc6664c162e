/*
 * Swaps the process image through execv, which keeps the pid and environment; an empty path is
 * refused beforehand.
 */
#include "platform/ReplaceProcess.h"

#include <unistd.h>

namespace tdv::platform {

bool replaceProcess(const std::string& path) {
    if (path.empty()) return false;
    char empty[] = "";
    char* const argv[] = {const_cast<char*>(path.c_str()), empty, nullptr};
    ::execv(path.c_str(), argv);
    return false;
}

}  // namespace tdv::platform

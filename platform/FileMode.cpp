/*
 * Reads and changes permission bits through stat and chmod, which follow symbolic links; an empty
 * path or a failed call gives false.
 */
#include "platform/FileMode.h"

#include <sys/stat.h>

namespace tdv::platform {

bool clearReadOnly(const std::string& path) {
    struct stat sb {};
    if (path.empty() || ::stat(path.c_str(), &sb) != 0) return false;
    // The mask drops the file type bits: 0100444 becomes 0644.
    return ::chmod(path.c_str(), (sb.st_mode & 07777) | S_IWUSR) == 0;
}

bool makeExecutable(const std::string& path) { return !path.empty() && ::chmod(path.c_str(), S_IRWXU) == 0; }

bool isExecutable(const std::string& path) {
    struct stat sb {};
    return !path.empty() && ::stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && (sb.st_mode & S_IXUSR) != 0;
}

}  // namespace tdv::platform

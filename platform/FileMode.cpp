/*
 * Sets and tests permission bits by path; each function refuses an empty path before any system
 * call and reports failure as false.
 */
#include "platform/FileMode.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tdv::platform {

bool clearReadOnly(const std::string& path) {
    struct stat sb {};
    if (path.empty() || ::stat(path.c_str(), &sb) != 0) return false;
    // The mask drops the file type and keeps the rest: 0100444 becomes 0444, then 0644.
    return ::chmod(path.c_str(), (sb.st_mode & 07777) | S_IWUSR) == 0;
}

bool makeExecutable(const std::string& path) { return !path.empty() && ::chmod(path.c_str(), S_IRWXU) == 0; }

bool restrictToOwner(const std::string& path) {
    struct stat sb {};
    if (path.empty() || ::lstat(path.c_str(), &sb) != 0) return false;
    if (S_ISREG(sb.st_mode)) return ::chmod(path.c_str(), S_IRUSR | S_IWUSR) == 0;
    if (S_ISDIR(sb.st_mode)) return ::chmod(path.c_str(), S_IRWXU) == 0;
    return false;
}

bool createPrivateFileIfMissing(const std::string& path) {
    if (path.empty()) return false;
    // O_EXCL fails with EEXIST for whatever holds the name, even a broken link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) return ::close(fd) == 0;
    struct stat sb {};
    // errno is tested first because lstat may overwrite the value open left.
    return errno == EEXIST && ::lstat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
}

bool isExecutable(const std::string& path) {
    struct stat sb {};
    return !path.empty() && ::stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && (sb.st_mode & S_IXUSR) != 0;
}

}  // namespace tdv::platform

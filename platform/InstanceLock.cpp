#include "platform/InstanceLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files.h"
#include "platform/Paths.h"

namespace tdv::platform {

InstanceLock::~InstanceLock() { release(); }

InstanceLockResult InstanceLock::acquire(const std::string& path) {
    release();
    int fd;
    do {
        // No link following: the fallback lives in the shared /tmp.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return InstanceLockResult::Failed;
    // A lock file planted by another user must not decide whether this user's program runs.
    struct stat sb{};
    if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_uid != ::geteuid()) {
        ::close(fd);
        return InstanceLockResult::Failed;
    }
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? InstanceLockResult::HeldElsewhere : InstanceLockResult::Failed;
    }
    fd_ = fd;
    return InstanceLockResult::Acquired;
}

void InstanceLock::release() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

std::string defaultInstanceLockPath() {
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    if (!runtime.empty()) return joinPath(runtime, "TolvaneMP3.lock");
    return "/tmp/TolvaneMP3-" + std::to_string(::getuid()) + ".lock";
}

}  // namespace tdv::platform

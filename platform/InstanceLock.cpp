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
    // No link following: the fallback lives in the shared /tmp.
    FileDescriptor fd(retryOnEintr([&] {
        return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }));
    if (!fd.valid()) return InstanceLockResult::Failed;
    // A lock file planted by another user must not decide whether this user's program runs.
    struct stat sb{};
    if (::fstat(fd.get(), &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_uid != ::geteuid())
        return InstanceLockResult::Failed;
    if (retryOnEintr([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) != 0)
        return errno == EWOULDBLOCK ? InstanceLockResult::HeldElsewhere : InstanceLockResult::Failed;
    fd_ = std::move(fd);
    return InstanceLockResult::Acquired;
}

void InstanceLock::release() {
    if (fd_.valid()) {
        ::flock(fd_.get(), LOCK_UN);
        fd_.reset();
    }
}

std::string defaultInstanceLockPath() {
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    if (!runtime.empty()) return joinPath(runtime, "TolvaneMP3.lock");
    return "/tmp/TolvaneMP3-" + std::to_string(::getuid()) + ".lock";
}

}  // namespace tdv::platform

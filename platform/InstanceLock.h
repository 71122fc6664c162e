#pragma once
// The single-instance lock: an exclusive flock held for the life of the process;
// a crash releases it.
#include <string>

#include "platform/FileDescriptor.h"

namespace tdv::platform {

enum class InstanceLockResult { Acquired, HeldElsewhere, Failed };

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    InstanceLockResult acquire(const std::string& path);
    void release();

private:
    FileDescriptor fd_;
};

// $XDG_RUNTIME_DIR/TolvaneMP3.lock, else /tmp/TolvaneMP3-<uid>.lock
std::string defaultInstanceLockPath();

}  // namespace tdv::platform

#pragma once
// Critical sections are re-entrant mutexes; events are a flag whose waits go through a
// clock, so they are scaled like every other wait (or advanced by a test's manual clock).
#include <cstdint>
#include <mutex>

#include "platform/Clock.h"

namespace tdv::platform {

using RecursiveLock = std::recursive_mutex;
using LockGuard = std::lock_guard<std::recursive_mutex>;

class Event {
public:
    explicit Event(bool manualReset = true, bool initiallySet = false);
    Event(Clock& clock, bool manualReset = true, bool initiallySet = false);
    void set();
    void reset();
    bool isSet() const;
    // Waits up to ms of program time (UINT64_MAX waits without limit). True when set;
    // false at the time-out or when the clock's stop flag is raised.
    // An auto-reset event clears itself for the one waiter it releases.
    bool wait(std::uint64_t ms = UINT64_MAX);

private:
    bool take();

    Clock& clock_;
    mutable std::mutex mutex_;
    bool manualReset_;
    bool set_;
};

}  // namespace tdv::platform

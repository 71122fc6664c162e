#pragma once
// Critical sections are re-entrant mutexes; events are a flag with a condition
// variable. Event waits are scaled by the clock like every other wait.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tdv::platform {

using RecursiveLock = std::recursive_mutex;
using LockGuard = std::lock_guard<std::recursive_mutex>;

class Event {
public:
    explicit Event(bool manualReset = true, bool initiallySet = false);
    void set();
    void reset();
    bool isSet() const;
    // Waits up to ms (scaled; UINT64_MAX waits without limit). True when set.
    // An auto-reset event clears itself for the one waiter it releases.
    bool wait(std::uint64_t ms = UINT64_MAX);

private:
    mutable std::mutex mutex_;
    std::condition_variable cond_;
    bool manualReset_;
    bool set_;
};

}  // namespace tdv::platform

#pragma once
// Threads a session starts and forgets. They are counted so that exit and tests can
// wait for them once the stop flag is set.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace tdv::service {

class ServiceThreads {
public:
    void start(std::function<void()> body);  // detached
    int running() const;
    // Waits up to realMs (unscaled) for every thread to end; true when none runs.
    bool waitForAll(std::uint64_t realMs);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0;
};

}  // namespace tdv::service

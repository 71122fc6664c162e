#include "platform/Sync.h"

#include <chrono>

#include "platform/Clock.h"

namespace tdv::platform {

Event::Event(bool manualReset, bool initiallySet) : manualReset_(manualReset), set_(initiallySet) {}

void Event::set() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        set_ = true;
    }
    if (manualReset_)
        cond_.notify_all();
    else
        cond_.notify_one();
}

void Event::reset() {
    std::lock_guard<std::mutex> g(mutex_);
    set_ = false;
}

bool Event::isSet() const {
    std::lock_guard<std::mutex> g(mutex_);
    return set_;
}

bool Event::wait(std::uint64_t ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto isSetNow = [this] { return set_; };
    bool released;
    if (ms == UINT64_MAX) {
        cond_.wait(lock, isSetNow);
        released = true;
    } else {
        const std::uint64_t real = scaledMs(ms);
        // Beyond a year a deadline could overflow the clock; wait without one.
        constexpr std::uint64_t Endless = 366ULL * 24 * 3600 * 1000;
        if (real >= Endless) {
            cond_.wait(lock, isSetNow);
            released = true;
        } else {
            released = cond_.wait_for(lock, std::chrono::milliseconds(real), isSetNow);
        }
    }
    if (released && !manualReset_) set_ = false;
    return released;
}

}  // namespace tdv::platform

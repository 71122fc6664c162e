/*
 * Keeps a flag under a mutex and leaves the blocking to the clock, which gets take() as its wait
 * condition and is notified by set().
 */
#include "platform/Sync.h"

namespace tdv::platform {

Event::Event(bool manualReset, bool initiallySet) : Event(systemClock(), manualReset, initiallySet) {}

Event::Event(Clock& clock, bool manualReset, bool initiallySet)
    : clock_(clock), manualReset_(manualReset), set_(initiallySet) {}

void Event::set() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        set_ = true;
    }
    clock_.notify();
}

void Event::reset() {
    std::lock_guard<std::mutex> g(mutex_);
    set_ = false;
}

bool Event::isSet() const {
    std::lock_guard<std::mutex> g(mutex_);
    return set_;
}

// Testing and clearing under one lock lets a single waiter consume an auto-reset event.
bool Event::take() {
    std::lock_guard<std::mutex> g(mutex_);
    if (!set_) return false;
    if (!manualReset_) set_ = false;
    return true;
}

bool Event::wait(std::uint64_t ms) { return clock_.waitFor([this] { return take(); }, ms); }

}  // namespace tdv::platform

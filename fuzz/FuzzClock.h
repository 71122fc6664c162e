#pragma once
// Program time for fuzzing: every sleep and timed wait returns at once, having moved the
// clock on by its length, so a retry loop or a slot wait costs microseconds, not seconds.
// A socket time-out lasts socketWaitMs of real time (1 ms unless given): the peer's
// stream is all there at once, and ends before any time-out runs out.
#include <cstdint>
#include <functional>

#include "platform/Clock.h"

namespace tdv::fuzz {

class InstantClock final : public platform::Clock {
public:
    explicit InstantClock(std::uint64_t socketWaitMs = 1) : socketWaitMs_(socketWaitMs) {}
    std::uint64_t tickCount() override { return now_; }
    bool sleepMs(std::uint64_t ms) override {
        now_ += ms;
        return true;
    }
    bool waitFor(const std::function<bool()>& ready, std::uint64_t ms) override {
        if (ready()) return true;
        now_ += ms == UINT64_MAX ? 1000 : ms;
        return ready();
    }
    void notify() override {}
    std::uint64_t realMs(std::uint64_t ms) override { return ms ? socketWaitMs_ : 0; }
    void requestStop() override {}
    bool stopRequested() override { return false; }
    void clearStop() override {}

private:
    const std::uint64_t socketWaitMs_;
    std::uint64_t now_ = 1000000;
};

}  // namespace tdv::fuzz

#pragma once
// Program time for fuzzing: every sleep and timed wait returns at once, having moved the
// clock on by its length, so a retry loop or a slot wait costs microseconds, not seconds.
// Socket time-outs are 1 ms of real time; the peer's stream ends before any runs out.
#include <cstdint>
#include <functional>

#include "platform/Clock.h"

namespace tdv::fuzz {

class InstantClock final : public platform::Clock {
public:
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
    std::uint64_t realMs(std::uint64_t ms) override { return ms ? 1 : 0; }
    void requestStop() override {}
    bool stopRequested() override { return false; }
    void clearStop() override {}

private:
    std::uint64_t now_ = 1000000;
};

}  // namespace tdv::fuzz

#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <mutex>

namespace tdv::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

double elapsedMs(SteadyClock::time_point from, SteadyClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Waits of more than a year are treated as endless; the stop flag still ends them.
constexpr std::uint64_t Endless = 366ULL * 24 * 3600 * 1000;

}  // namespace

struct ScaledClock::State {
    // The tick count is piecewise: when the scale changes, the ticks reached so far
    // become the new base, so the count never runs backwards.
    std::mutex tickMutex;
    SteadyClock::time_point realBase = SteadyClock::now();
    double ticksAtBase = 0.0;
    std::atomic<double> scale{1.0};

    // One lock and condition for every sleep and wait: a stop or a notify wakes them all.
    std::mutex waitMutex;
    std::condition_variable waitCond;
    std::atomic<bool> stop{false};
};

ScaledClock::ScaledClock(double scale) : state_(new State) { setScale(scale); }

ScaledClock::~ScaledClock() { delete state_; }

void ScaledClock::setScale(double factor) {
    if (!(factor > 0.0) || !std::isfinite(factor)) return;
    std::lock_guard<std::mutex> g(state_->tickMutex);
    const auto now = SteadyClock::now();
    state_->ticksAtBase += elapsedMs(state_->realBase, now) / state_->scale.load();
    state_->realBase = now;
    state_->scale.store(factor);
}

double ScaledClock::scale() const { return state_->scale.load(); }

std::uint64_t ScaledClock::tickCount() {
    std::lock_guard<std::mutex> g(state_->tickMutex);
    const double ticks =
        state_->ticksAtBase + elapsedMs(state_->realBase, SteadyClock::now()) / state_->scale.load();
    return static_cast<std::uint64_t>(ticks);
}

std::uint64_t ScaledClock::realMs(std::uint64_t ms) {
    if (ms == 0) return 0;
    const double real = std::round(static_cast<double>(ms) * state_->scale.load());
    if (real >= 18446744073709549568.0) return UINT64_MAX;  // largest double below 2^64
    const auto result = static_cast<std::uint64_t>(real);
    return result == 0 ? 1 : result;
}

bool ScaledClock::sleepMs(std::uint64_t ms) {
    if (state_->stop.load()) return false;
    if (ms == 0) return true;
    waitFor([] { return false; }, ms);
    return !state_->stop.load();
}

bool ScaledClock::waitFor(const std::function<bool()>& ready, std::uint64_t ms) {
    std::unique_lock<std::mutex> lock(state_->waitMutex);
    bool isReady = false;
    // ready() may consume what it checks (an auto-reset event), so its answer is kept.
    const auto done = [&] {
        if (state_->stop.load()) return true;
        isReady = ready();
        return isReady;
    };
    const std::uint64_t real = ms == UINT64_MAX ? UINT64_MAX : realMs(ms);
    if (real >= Endless) {
        state_->waitCond.wait(lock, done);
    } else {
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(real);
        state_->waitCond.wait_until(lock, deadline, done);
    }
    return isReady;
}

void ScaledClock::notify() {
    { std::lock_guard<std::mutex> g(state_->waitMutex); }
    state_->waitCond.notify_all();
}

void ScaledClock::requestStop() {
    {
        std::lock_guard<std::mutex> g(state_->waitMutex);
        state_->stop.store(true);
    }
    state_->waitCond.notify_all();
}

bool ScaledClock::stopRequested() { return state_->stop.load(); }

void ScaledClock::clearStop() {
    std::lock_guard<std::mutex> g(state_->waitMutex);
    state_->stop.store(false);
}

ScaledClock& systemClock() {
    static ScaledClock clock;
    return clock;
}

// Starts the tick count when the program loads rather than at its first use.
[[maybe_unused]] const bool g_systemClockStarted = (systemClock(), true);

std::int64_t wallClockSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace tdv::platform

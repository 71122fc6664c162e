#include "platform/Clock.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <mutex>

namespace tdv::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The tick count is piecewise: when the scale changes, the ticks reached so far become
// the new base, so the count never runs backwards.
struct TickBase {
    std::mutex mutex;
    SteadyClock::time_point realBase = SteadyClock::now();
    double ticksAtBase = 0.0;
};

TickBase& tickBase() {
    static TickBase base;
    return base;
}

// Starts the tick count when the program loads rather than at its first use.
[[maybe_unused]] const bool g_tickBaseStarted = (tickBase(), true);

std::atomic<double> g_scale{1.0};
std::atomic<bool> g_stop{false};

// Wakes sleepers at once when a stop is requested.
struct StopSignal {
    std::mutex mutex;
    std::condition_variable cond;
};

StopSignal& stopSignal() {
    static StopSignal signal;
    return signal;
}

double elapsedMs(SteadyClock::time_point from, SteadyClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

void setTimeScale(double factor) {
    if (!(factor > 0.0) || !std::isfinite(factor)) return;
    TickBase& base = tickBase();
    std::lock_guard<std::mutex> g(base.mutex);
    const auto now = SteadyClock::now();
    base.ticksAtBase += elapsedMs(base.realBase, now) / g_scale.load();
    base.realBase = now;
    g_scale.store(factor);
}

double timeScale() { return g_scale.load(); }

std::uint64_t tickCount() {
    TickBase& base = tickBase();
    std::lock_guard<std::mutex> g(base.mutex);
    const double ticks = base.ticksAtBase + elapsedMs(base.realBase, SteadyClock::now()) / g_scale.load();
    return static_cast<std::uint64_t>(ticks);
}

std::uint64_t scaledMs(std::uint64_t ms) {
    if (ms == 0) return 0;
    const double real = std::round(static_cast<double>(ms) * g_scale.load());
    if (real >= 18446744073709549568.0) return UINT64_MAX;  // largest double below 2^64
    const auto result = static_cast<std::uint64_t>(real);
    return result == 0 ? 1 : result;
}

bool sleepMs(std::uint64_t ms) {
    if (g_stop.load()) return false;
    const std::uint64_t real = scaledMs(ms);
    StopSignal& signal = stopSignal();
    std::unique_lock<std::mutex> lock(signal.mutex);
    if (real == 0) return !g_stop.load();
    // Waits of more than a year are treated as endless; the stop flag still ends them.
    constexpr std::uint64_t Endless = 366ULL * 24 * 3600 * 1000;
    if (real >= Endless) {
        signal.cond.wait(lock, [] { return g_stop.load(); });
        return false;
    }
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(real);
    return !signal.cond.wait_until(lock, deadline, [] { return g_stop.load(); });
}

void requestStop() {
    StopSignal& signal = stopSignal();
    {
        std::lock_guard<std::mutex> g(signal.mutex);
        g_stop.store(true);
    }
    signal.cond.notify_all();
}

bool stopRequested() { return g_stop.load(); }

void clearStop() {
    StopSignal& signal = stopSignal();
    std::lock_guard<std::mutex> g(signal.mutex);
    g_stop.store(false);
}

std::int64_t wallClockSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace tdv::platform

#pragma once
// Program time. Every sleep, tick and timed wait goes through a Clock, so the program
// can run on the scaled real clock (--time-scale=F multiplies every wait by F and makes
// the tick count run 1/F times as fast) and unit tests on a manual one that they advance.
#include <cstdint>
#include <functional>

namespace tdv::platform {

class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds of program time since an arbitrary start.
    virtual std::uint64_t tickCount() = 0;
    // Sleeps ms of program time. Returns early, with false, once a stop is requested.
    virtual bool sleepMs(std::uint64_t ms) = 0;
    bool sleepSeconds(std::uint64_t s) { return sleepMs(s * 1000); }
    // Blocks until ready() holds (true), ms of program time passed or a stop is requested
    // (false). UINT64_MAX waits without a limit. ready() runs under the clock's wait lock,
    // so it must not take a lock that is held around notify(); whoever changes what
    // ready() reads calls notify() afterwards.
    virtual bool waitFor(const std::function<bool()>& ready, std::uint64_t ms) = 0;
    virtual void notify() = 0;
    // Real milliseconds for a socket time-out of ms program time (at least 1 when ms > 0).
    virtual std::uint64_t realMs(std::uint64_t ms) = 0;

    // The stop flag every long-lived loop watches; it ends every sleep and wait at once.
    virtual void requestStop() = 0;
    virtual bool stopRequested() = 0;
    virtual void clearStop() = 0;  // tests only
};

// The real clock, scaled by a factor (1 is real time).
class ScaledClock final : public Clock {
public:
    explicit ScaledClock(double scale = 1.0);
    ~ScaledClock() override;
    void setScale(double factor);  // factor > 0 and finite; others are ignored
    double scale() const;

    std::uint64_t tickCount() override;
    bool sleepMs(std::uint64_t ms) override;
    bool waitFor(const std::function<bool()>& ready, std::uint64_t ms) override;
    void notify() override;
    std::uint64_t realMs(std::uint64_t ms) override;
    void requestStop() override;
    bool stopRequested() override;
    void clearStop() override;

private:
    struct State;
    State* state_;
};

// The program's own clock; --time-scale sets its factor.
ScaledClock& systemClock();

// Shorthands for the program's clock.
inline void setTimeScale(double factor) { systemClock().setScale(factor); }
inline double timeScale() { return systemClock().scale(); }
inline std::uint64_t tickCount() { return systemClock().tickCount(); }
inline bool sleepMs(std::uint64_t ms) { return systemClock().sleepMs(ms); }
inline bool sleepSeconds(std::uint64_t s) { return systemClock().sleepSeconds(s); }
inline std::uint64_t scaledMs(std::uint64_t ms) { return systemClock().realMs(ms); }
inline void requestStop() { systemClock().requestStop(); }
inline bool stopRequested() { return systemClock().stopRequested(); }
inline void clearStop() { systemClock().clearStop(); }

// Seconds since 1970 (real, unscaled): file times and seeds.
std::int64_t wallClockSeconds();

}  // namespace tdv::platform

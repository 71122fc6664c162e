#pragma once
// The one clock every wait and tick goes through. --time-scale=F multiplies
// every wait by F and makes the tick count run 1/F times as fast, so a test can
// live through minutes of protocol time in seconds.
#include <atomic>
#include <cstdint>

namespace tdv::platform {

void setTimeScale(double factor);  // factor > 0; 1 is real time
double timeScale();

// Milliseconds since an arbitrary start, advancing 1/F times as fast as real time.
std::uint64_t tickCount();

// Sleeps ms (scaled). Returns early, with false, once stopRequested() is set.
bool sleepMs(std::uint64_t ms);
inline bool sleepSeconds(std::uint64_t s) { return sleepMs(s * 1000); }

// Real milliseconds for a wait of `ms` in program time (at least 1 when ms > 0).
std::uint64_t scaledMs(std::uint64_t ms);

// Process-wide stop flag watched by every long-lived loop and by sleepMs.
void requestStop();
bool stopRequested();
void clearStop();  // tests only

// Seconds since 1970 (real, unscaled): file times and seeds.
std::int64_t wallClockSeconds();

}  // namespace tdv::platform

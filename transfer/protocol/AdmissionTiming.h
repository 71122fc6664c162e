#pragma once
// The cadence of both admission waits.
#include <cstdint>

namespace tdv::transfer {

inline constexpr std::uint64_t AdmissionSleepMs = 200;   // one sleep of a wait step
inline constexpr int AdmissionSleepsPerStep = 10;        // a step is about 2 seconds
inline constexpr std::uint64_t SenderSilenceMs = 90000;  // a waiting download gives up after this
inline constexpr int QueueStepsPerNotice = 15;           // "Queued remotely" at least this often

}  // namespace tdv::transfer

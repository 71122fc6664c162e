#pragma once
// The cadence of both admission waits.
#include <cstdint>

namespace tdv::transfer {

inline constexpr std::uint64_t AdmissionSleepMs = 200;   // one sleep of a wait step
inline constexpr int AdmissionSleepsPerStep = 10;        // a step is about 2 seconds
inline constexpr std::uint64_t SenderSilenceMs = 90000;  // a waiting download gives up after this
inline constexpr int QueueStepsPerNotice = 15;           // "Queued remotely" at least this often
// The longest wait for a peer's admission message while a slot is claimed for it: well
// under the other side's 90 s silence limit, so the rest of the queue hears in time.
inline constexpr std::uint64_t AdmissionReplyTimeoutMs = 20000;
// The answer to an offer comes once the peer's download side has looked at its connection,
// which on a loaded machine takes a moment of real time whatever the clock's scale: the
// wait for it is never shorter than this (real time).
inline constexpr std::uint64_t AdmissionReplyFloorRealMs = 2000;

}  // namespace tdv::transfer

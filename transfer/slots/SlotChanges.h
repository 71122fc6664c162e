#pragma once
// What both slot waits wait on between two admission attempts: a step of about 2 seconds,
// cut short as soon as a slot frees or the upload queue moves, so a freed slot is offered
// at once rather than at the next step. The waits read a change count, never a lock, so
// a waiting transfer holds nothing another one needs.
#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/Clock.h"

namespace tdv::transfer {

class TransferRecord;

class SlotChanges {
public:
    explicit SlotChanges(platform::Clock& clock) : clock_(clock) {}

    std::uint64_t count() const { return changes_.load(); }
    // A slot freed or the queue moved: every waiting transfer looks again now.
    void announce();

    enum class StepEnd { Elapsed, Changed, Stopped };
    // Up to one wait step (AdmissionSleepsPerStep sleeps of AdmissionSleepMs): Changed once
    // the count differs from seen; Stopped when the record is no longer active or the
    // clock's stop is requested. between runs after each wake-up of a sleep, on the
    // waiting thread, with no lock held (an upload sends its due queue notice there);
    // wakeFor tells the sleeps what else ends them early.
    StepEnd awaitStep(const TransferRecord& song, std::uint64_t seen,
                      const std::function<bool()>& wakeFor = {}, const std::function<void()>& between = {});

    platform::Clock& clock() { return clock_; }

private:
    platform::Clock& clock_;
    std::atomic<std::uint64_t> changes_{0};
};

}  // namespace tdv::transfer

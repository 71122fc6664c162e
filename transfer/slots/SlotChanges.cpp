/*
 * Lets waiting transfers sleep in short steps that a shared change count cuts short.
 */
#include "transfer/slots/SlotChanges.h"

#include "transfer/protocol/AdmissionTiming.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::transfer {

void SlotChanges::announce() {
    // The count rises before the wake-up, so a woken waiter's test already sees the change.
    changes_.fetch_add(1);
    clock_.notify();
}

SlotChanges::StepEnd SlotChanges::awaitStep(const TransferRecord& song, std::uint64_t seen,
                                            const std::function<bool()>& wakeFor,
                                            const std::function<void()>& between) {
    for (int i = 0; i < AdmissionSleepsPerStep; ++i) {
        if (!song.isActive()) return StepEnd::Stopped;
        // A cancel is seen within one sleep; a change and the caller's own reason at once.
        clock_.waitFor([&] { return changes_.load() != seen || (wakeFor && wakeFor()); }, AdmissionSleepMs);
        if (clock_.stopRequested() || !song.isActive()) return StepEnd::Stopped;
        if (between) between();
        // Tested after between, which therefore also runs on the wake-up that ends the step;
        // wakeFor alone ends just the current sleep.
        if (changes_.load() != seen) return StepEnd::Changed;
    }
    return StepEnd::Elapsed;
}

}  // namespace tdv::transfer

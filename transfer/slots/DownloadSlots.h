#pragma once
// The download slots: at most SimulX downloads receive at once, and they are admitted in
// arrival order. A download needs the sender's offer ("Begin") as well as a free slot.
// The sender's messages are read with no list locked; a slot is taken under the active
// list's lock only once the offer is in, so one slow sender holds up no other download.
// Lock order: the active list before the waiting list.
#include <cstddef>
#include <vector>

#include "platform/Clock.h"
#include "platform/Sync.h"
#include "transfer/slots/SlotChanges.h"

namespace tdv::transfer {

class TransferSettings;
class DownloadSlotTicket;

class DownloadSlots {
public:
    DownloadSlots(platform::Clock& clock, TransferSettings& settings);

    // One admission attempt; true when the download may receive (its ticket is then active).
    bool tryStartDownload(DownloadSlotTicket& ticket);
    // Napster mode: active at once, without any check.
    void enterDownloadSlotDirectly(DownloadSlotTicket& ticket);
    // Leaves both lists; a second call does nothing.
    void releaseDownloadSlot(DownloadSlotTicket& ticket);

    enum class Wait { Admitted, TimedOut, Lost, Cancelled };
    // The whole wait: "Queued", then an attempt about every 2 seconds (at once when a slot
    // frees) until admitted ("Getting from"), the record is cancelled, the sender closes
    // or stays silent for 90000 ms.
    Wait waitForSlot(DownloadSlotTicket& ticket);

    std::size_t activeCount();
    std::size_t waitingCount();

    platform::Clock& clock() { return clock_; }

private:
    bool slotFree();  // under activeLock_

    platform::Clock& clock_;
    TransferSettings& settings_;
    SlotChanges changes_;
    platform::RecursiveLock activeLock_;   // taken before waitingLock_
    platform::RecursiveLock waitingLock_;
    std::vector<DownloadSlotTicket*> activeDownloads_;
    std::vector<DownloadSlotTicket*> waitingDownloads_;  // arrival order
};

}  // namespace tdv::transfer

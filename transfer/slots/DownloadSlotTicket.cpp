/*
 * Ties a download's place in the slot lists to the ticket's lifetime, so the slots must outlive
 * it.
 */
#include "transfer/slots/DownloadSlotTicket.h"

#include "transfer/slots/DownloadSlots.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::transfer {

// The sender's silence is counted from here.
DownloadSlotTicket::DownloadSlotTicket(DownloadSlots& slots, PeerConnection& s, TransferRecord& record)
    : lastHeard(slots.clock().tickCount()), socket(&s), song(record), slots_(slots) {}

DownloadSlotTicket::~DownloadSlotTicket() { slots_.releaseDownloadSlot(*this); }

}  // namespace tdv::transfer

#include "transfer/slots/UploadSlotTicket.h"

#include "transfer/slots/UploadSlots.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::transfer {

UploadSlotTicket::UploadSlotTicket(UploadSlots& slots, PeerConnection& s, TransferRecord& record)
    : song(record), socket(&s), slots_(slots) {}

UploadSlotTicket::~UploadSlotTicket() { slots_.releaseUploadSlot(*this); }

}  // namespace tdv::transfer

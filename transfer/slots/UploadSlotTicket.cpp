/*
 * Ties an upload's place in the queue and active list to the ticket's lifetime, so the slots must
 * outlive it.
 */
#include "transfer/slots/UploadSlotTicket.h"

#include "transfer/protocol/PeerConnection.h"
#include "transfer/slots/UploadSlots.h"

namespace tdv::transfer {

// The address is read once, here.
UploadSlotTicket::UploadSlotTicket(UploadSlots& slots, PeerConnection& s, TransferRecord& record)
    : song(record), socket(&s), remoteAddress(s.handle().peerAddress()), slots_(slots) {}

UploadSlotTicket::~UploadSlotTicket() { slots_.releaseUploadSlot(*this); }

}  // namespace tdv::transfer

/*
 * Ties an upload slot to a scope: construction references the record, destruction hands the ticket
 * back to the slots.
 */
#include "transfer/mp3dTxLimiter.h"

#include "transfer/UploadSlots.h"
#include "transfer/mp3dSong.h"

namespace tdv::transfer {

mp3dTxLimiter::mp3dTxLimiter(UploadSlots& slots, mp3dSocket& s, mp3dSong& record)
    : song(&record), socket(&s), slots_(slots) {
    song->addRef();
}

mp3dTxLimiter::~mp3dTxLimiter() { slots_.releaseUploadSlot(*this); }

}  // namespace tdv::transfer

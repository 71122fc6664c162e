/*
 * Ties a download slot to a scope: construction references the record, destruction hands the
 * ticket back to the slots.
 */
#include "transfer/mp3dRxLimiter.h"

#include "transfer/DownloadSlots.h"
#include "transfer/mp3dSong.h"

namespace tdv::transfer {

mp3dRxLimiter::mp3dRxLimiter(DownloadSlots& slots, mp3dSocket& s, mp3dSong& record)
    : lastHeard(slots.clock().tickCount()), socket(&s), song(&record), slots_(slots) {
    song->addRef();
}

mp3dRxLimiter::~mp3dRxLimiter() { slots_.releaseDownloadSlot(*this); }

}  // namespace tdv::transfer

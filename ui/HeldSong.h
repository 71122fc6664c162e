#pragma once
// A transfer record held by reference count for as long as any copy of the handle lives:
// the windows keep their records this way, and every update posted to the GUI thread
// carries one, so a record never goes away (and its address is never reused) while an
// update for it is still on its way.
#include "transfer/records/TransferRecord.h"

#include <memory>

namespace tdv::ui {

using HeldSong = std::shared_ptr<transfer::TransferRecord>;

// Takes one reference on the record; the last copy of the handle gives it back.
inline HeldSong holdSong(transfer::TransferRecord& song) {
    song.addRef();
    return HeldSong(&song, [](transfer::TransferRecord* s) { s->release(); });
}

}  // namespace tdv::ui

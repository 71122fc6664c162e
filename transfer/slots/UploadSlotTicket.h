#pragma once
// The slot ticket of one upload: it lives on the upload's thread from the start of its
// admission wait to the end of the transfer, and holds the record. While
// it is queued, other uploads' threads tell its peer where it stands: `steps` and every
// send on its connection then happen under the upload queue's lock, and `failed` is atomic.
#include <atomic>
#include <cstdint>

#include "transfer/records/TransferRef.h"

namespace tdv::transfer {

class UploadSlots;
class PeerConnection;

class UploadSlotTicket {
public:
    UploadSlotTicket(UploadSlots& slots, PeerConnection& socket, TransferRecord& song);
    ~UploadSlotTicket();  // leaves the queue and the active list
    UploadSlotTicket(const UploadSlotTicket&) = delete;
    UploadSlotTicket& operator=(const UploadSlotTicket&) = delete;

    bool queued = false;              // in its peer's queue
    std::atomic<bool> failed{false};  // a message to the peer failed: the upload must end
    std::int32_t steps = 0;           // queue steps since the peer last heard "Queued remotely"
    TransferRef song;
    PeerConnection* socket;

private:
    friend class UploadSlots;
    UploadSlots& slots_;
    bool released_ = false;
};

}  // namespace tdv::transfer

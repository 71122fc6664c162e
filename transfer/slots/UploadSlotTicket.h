#pragma once
// The slot ticket of one upload: it lives on the upload's thread from the start of its
// admission wait to the end of the transfer, and holds the record. Only its own thread
// sends on its connection; other uploads' threads only mark a notice due. `queued` and
// `steps` live under the upload queue's lock.
#include <atomic>
#include <cstdint>
#include <string>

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

    bool queued = false;                  // in its peer's queue
    std::atomic<bool> failed{false};      // a message to the peer failed: the upload must end
    std::atomic<bool> noticeDue{false};   // the queue moved: tell the peer where it stands
    std::int32_t steps = 0;               // queue steps since the peer last heard "Queued remotely"
    TransferRef song;
    PeerConnection* socket;
    const std::string remoteAddress;  // the peer's host, as the connection reports it

private:
    friend class UploadSlots;
    UploadSlots& slots_;
    bool released_ = false;
};

}  // namespace tdv::transfer

#pragma once
// The slot ticket of one download: it lives on the download's thread from the start of
// its admission wait to the end of the transfer, and holds the record.
#include <cstdint>

#include "transfer/records/TransferRef.h"

namespace tdv::transfer {

class DownloadSlots;
class PeerConnection;

class DownloadSlotTicket {
public:
    DownloadSlotTicket(DownloadSlots& slots, PeerConnection& socket, TransferRecord& song);
    ~DownloadSlotTicket();  // leaves the lists, if not done yet
    DownloadSlotTicket(const DownloadSlotTicket&) = delete;
    DownloadSlotTicket& operator=(const DownloadSlotTicket&) = delete;

    bool waiting = false;         // put on the waiting list
    bool timedOut = false;        // the sender was silent for too long
    bool lost = false;            // the sender's message or our answer broke off
    std::uint64_t lastHeard = 0;  // tick the sender last said something
    PeerConnection* socket;
    TransferRef song;

private:
    friend class DownloadSlots;
    DownloadSlots& slots_;
    bool released_ = false;
};

}  // namespace tdv::transfer

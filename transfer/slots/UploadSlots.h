#pragma once
// The upload slots: at most SimulX uploads send at once. Waiting uploads stand in
// per-peer queues (one per requesting user, in arrival order) that take turns, so one
// peer asking for many files cannot keep the others out. Lock order: the active list
// before the queue.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/Clock.h"
#include "platform/Sync.h"

namespace tdv::transfer {

class TransferSettings;
class UploadSlotTicket;

class UploadSlots {
public:
    UploadSlots(platform::Clock& clock, TransferSettings& settings);

    // One admission attempt: offers "Begin" to the peer when this upload's turn has come
    // and a slot is free; true on the peer's "OK" (the ticket is then active).
    bool tryStartUpload(UploadSlotTicket& ticket);
    // After a failed attempt: joins (or keeps its place in) its peer's queue; tells the
    // peer "Queued remotely" on joining and every 15 steps.
    void queueUploadStep(UploadSlotTicket& ticket);
    // Leaves the queue and the active list and tells every
    // upload still queued where it stands; a second call does nothing.
    void releaseUploadSlot(UploadSlotTicket& ticket);
    // Each queued upload shows "Queued locally" and tells its peer "Queued remotely".
    void notifyQueuedUploads();

    enum class Wait { Admitted, Failed, Cancelled };
    // The whole wait: "Queued", then an attempt about every 2 seconds until admitted
    // ("Sending to"), the record is cancelled, or a message to the peer failed.
    Wait waitForSlot(UploadSlotTicket& ticket);

    std::size_t activeCount();
    std::size_t queuedCount();

private:
    void joinPeerQueue(UploadSlotTicket& ticket);
    void tellQueued(UploadSlotTicket& ticket);
    void leaveQueue(UploadSlotTicket& ticket);
    void moveFirstQueueToBack();

    platform::Clock& clock_;
    TransferSettings& settings_;
    platform::RecursiveLock activeLock_;  // taken before queueLock_
    platform::RecursiveLock queueLock_;
    std::vector<UploadSlotTicket*> activeUploads_;
    std::deque<std::deque<UploadSlotTicket*>> uploadQueue_;  // per-peer queues in turn order
    std::atomic<std::uint64_t> slotsFreed_{0};  // releases so far: wakes the waiting uploads
};

}  // namespace tdv::transfer

#pragma once
// The upload slots: at most SimulX uploads send at once. Waiting uploads stand in
// per-peer queues (one per requesting user, in arrival order) that take turns, so one
// peer asking for many files cannot keep the others out; and at most
// MaxQueuedUploadsPerAddress of them come from one remote address, so made-up user ids
// from one host cannot push the others back.
//
// No peer is waited on under a lock: an upload whose turn has come claims its slot under
// the locks, offers "Begin" and awaits the answer with none held (bounded by
// AdmissionReplyTimeoutMs), then keeps the slot or gives it back. Each queued upload
// sends its own "Queued remotely" on its own thread: a move of the queue marks the notice
// due and wakes it. Lock order: the active list before the queue.
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Sync.h"
#include "transfer/slots/SlotChanges.h"

namespace tdv::transfer {

class TransferSettings;
class UploadSlotTicket;

inline constexpr std::size_t MaxQueuedUploadsPerAddress = 4;

class UploadSlots {
public:
    UploadSlots(platform::Clock& clock, TransferSettings& settings);

    // One admission attempt: offers "Begin" to the peer when this upload's turn has come
    // and a slot is free; true on the peer's "OK" (the ticket is then active).
    bool tryStartUpload(UploadSlotTicket& ticket);
    // After a failed attempt: joins (or keeps its place in) its peer's queue; tells the
    // peer "Queued remotely" on joining, every 15 steps and whenever the queue moved.
    // A join beyond the address's share of the queue fails the upload.
    void queueUploadStep(UploadSlotTicket& ticket);
    // Leaves the queue and the active list and tells every upload still queued where it
    // stands; a second call does nothing.
    void releaseUploadSlot(UploadSlotTicket& ticket);
    // Marks every queued upload's notice ("Queued locally", "Queued remotely") due and
    // wakes them to send it.
    void notifyQueuedUploads();

    enum class Wait { Admitted, Failed, Cancelled };
    // The whole wait: "Queued", then an attempt about every 2 seconds, and at once when a
    // slot frees or the queue moves, until admitted ("Sending to"), the record is
    // cancelled, or a message to the peer failed.
    Wait waitForSlot(UploadSlotTicket& ticket);

    std::size_t activeCount();
    std::size_t queuedCount();

private:
    // Under both locks: claims the slot for the ticket, taking it off the queue's front.
    void takeTurn(UploadSlotTicket& ticket);
    // A refused offer: the slot goes back and the ticket stands first in its peer's
    // queue again, that queue going to the back.
    void giveSlotBack(UploadSlotTicket& ticket, bool requeue);
    bool joinPeerQueue(UploadSlotTicket& ticket);  // under queueLock_
    void sendNoticeIfDue(UploadSlotTicket& ticket);
    void leaveQueue(UploadSlotTicket& ticket);  // under queueLock_
    bool slotFree();                            // under activeLock_

    platform::Clock& clock_;
    TransferSettings& settings_;
    SlotChanges changes_;
    platform::RecursiveLock activeLock_;  // taken before queueLock_
    platform::RecursiveLock queueLock_;
    std::vector<UploadSlotTicket*> activeUploads_;  // sending, or claimed while the peer answers
    std::deque<std::deque<UploadSlotTicket*>> uploadQueue_;  // per-peer queues in turn order
};

}  // namespace tdv::transfer

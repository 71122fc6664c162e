#include "transfer/slots/UploadSlots.h"

#include <algorithm>

#include "transfer/protocol/AdmissionMessages.h"
#include "transfer/protocol/AdmissionTiming.h"
#include "transfer/TransferSettings.h"
#include "transfer/records/TransferTexts.h"
#include "transfer/protocol/PeerConnection.h"
#include "transfer/records/TransferRecord.h"
#include "transfer/slots/UploadSlotTicket.h"

namespace tdv::transfer {

UploadSlots::UploadSlots(platform::Clock& clock, TransferSettings& settings)
    : clock_(clock), settings_(settings), changes_(clock) {}

bool UploadSlots::slotFree() {
    return activeUploads_.size() < static_cast<std::size_t>(std::max(0, settings_.simulX()));
}

bool UploadSlots::tryStartUpload(UploadSlotTicket& ticket) {
    bool wasQueued;
    {
        // The slot count and the claim are one step under the active list's lock, so two
        // uploads never both take the last slot.
        platform::LockGuard active(activeLock_);
        platform::LockGuard queue(queueLock_);
        wasQueued = ticket.queued;
        if (!wasQueued && !uploadQueue_.empty()) return false;  // a new upload never overtakes queued ones
        if (!slotFree()) return false;
        if (wasQueued && uploadQueue_.front().front() != &ticket) return false;
        takeTurn(ticket);
    }
    // The offer and its answer with no lock held: a silent peer keeps only its own claim.
    const OfferAnswer answer = offerToStart(*ticket.socket);
    if (answer == OfferAnswer::Accepted) {
        notifyQueuedUploads();
        return true;
    }
    // A refusal keeps the upload queued; a peer that answers nothing or something else
    // is not there to take the file.
    if (answer != OfferAnswer::Refused) ticket.failed = true;
    giveSlotBack(ticket, wasQueued && answer == OfferAnswer::Refused);
    if (wasQueued) notifyQueuedUploads();
    return false;
}

// Under both locks.
void UploadSlots::takeTurn(UploadSlotTicket& ticket) {
    if (ticket.queued) {
        std::deque<UploadSlotTicket*> peerQueue = std::move(uploadQueue_.front());
        uploadQueue_.pop_front();
        peerQueue.pop_front();
        if (!peerQueue.empty()) uploadQueue_.push_back(std::move(peerQueue));
        ticket.queued = false;
    }
    activeUploads_.push_back(&ticket);
}

void UploadSlots::giveSlotBack(UploadSlotTicket& ticket, bool requeue) {
    {
        platform::LockGuard active(activeLock_);
        activeUploads_.erase(std::remove(activeUploads_.begin(), activeUploads_.end(), &ticket), activeUploads_.end());
        if (requeue) {
            platform::LockGuard queue(queueLock_);
            const std::string peer = ticket.song->peerUserId();
            auto own = std::find_if(uploadQueue_.begin(), uploadQueue_.end(),
                                    [&](const auto& q) { return q.front()->song->peerUserId() == peer; });
            std::deque<UploadSlotTicket*> peerQueue;
            if (own != uploadQueue_.end()) {
                peerQueue = std::move(*own);
                uploadQueue_.erase(own);
            }
            peerQueue.push_front(&ticket);
            uploadQueue_.push_back(std::move(peerQueue));
            ticket.queued = true;
        }
    }
    changes_.announce();
}

void UploadSlots::queueUploadStep(UploadSlotTicket& ticket) {
    bool tell = false;
    {
        platform::LockGuard q(queueLock_);
        if (++ticket.steps >= QueueStepsPerNotice) tell = true;
        if (!ticket.queued) {
            if (!joinPeerQueue(ticket)) {
                ticket.failed = true;
                return;
            }
            tell = true;
        }
        if (tell) ticket.steps = 0;
    }
    if (tell) ticket.noticeDue = true;
    sendNoticeIfDue(ticket);
}

// Under the queue's lock. False when the peer's address has its share of the queue.
bool UploadSlots::joinPeerQueue(UploadSlotTicket& ticket) {
    std::size_t fromAddress = 0;
    for (const auto& peerQueue : uploadQueue_)
        for (const UploadSlotTicket* t : peerQueue) fromAddress += t->remoteAddress == ticket.remoteAddress;
    if (!ticket.remoteAddress.empty() && fromAddress >= MaxQueuedUploadsPerAddress) return false;
    ticket.queued = true;
    const std::string peer = ticket.song->peerUserId();
    for (auto& peerQueue : uploadQueue_) {
        if (peerQueue.front()->song->peerUserId() == peer) {
            peerQueue.push_back(&ticket);
            return true;
        }
    }
    uploadQueue_.push_back({&ticket});
    return true;
}

// On the ticket's own thread, with no lock held: only this thread sends on its connection.
void UploadSlots::sendNoticeIfDue(UploadSlotTicket& ticket) {
    if (!ticket.noticeDue.exchange(false)) return;
    ticket.song->statusText(StatusQueuedLocally);
    if (!ticket.socket->sendString(QueuedRemotely)) ticket.failed = true;
}

void UploadSlots::notifyQueuedUploads() {
    {
        platform::LockGuard q(queueLock_);
        for (auto& peerQueue : uploadQueue_)
            for (UploadSlotTicket* ticket : peerQueue) {
                ticket->steps = 0;
                ticket->noticeDue = true;
            }
    }
    clock_.notify();
}

// Under the queue's lock.
void UploadSlots::leaveQueue(UploadSlotTicket& ticket) {
    for (auto it = uploadQueue_.begin(); it != uploadQueue_.end(); ++it) {
        auto found = std::find(it->begin(), it->end(), &ticket);
        if (found == it->end()) continue;
        it->erase(found);
        if (it->empty()) uploadQueue_.erase(it);
        break;
    }
    ticket.queued = false;
}

void UploadSlots::releaseUploadSlot(UploadSlotTicket& ticket) {
    if (ticket.released_) return;
    {
        platform::LockGuard a(activeLock_);
        activeUploads_.erase(std::remove(activeUploads_.begin(), activeUploads_.end(), &ticket),
                             activeUploads_.end());
        platform::LockGuard q(queueLock_);
        leaveQueue(ticket);
    }
    ticket.released_ = true;
    notifyQueuedUploads();
    changes_.announce();  // the next upload's turn, now
}

UploadSlots::Wait UploadSlots::waitForSlot(UploadSlotTicket& ticket) {
    TransferRecord& song = *ticket.song;
    song.statusText(StatusQueued);
    for (;;) {
        const std::uint64_t seen = changes_.count();
        if (tryStartUpload(ticket)) break;
        if (ticket.failed) return Wait::Failed;
        queueUploadStep(ticket);
        if (ticket.failed) return Wait::Failed;
        const auto end = changes_.awaitStep(
            song, seen, [&ticket] { return ticket.noticeDue.load(); }, [&] { sendNoticeIfDue(ticket); });
        if (end == SlotChanges::StepEnd::Stopped) return Wait::Cancelled;
        if (ticket.failed) return Wait::Failed;
    }
    song.statusText(StatusSendingTo);
    return Wait::Admitted;
}

std::size_t UploadSlots::activeCount() {
    platform::LockGuard a(activeLock_);
    return activeUploads_.size();
}

std::size_t UploadSlots::queuedCount() {
    platform::LockGuard q(queueLock_);
    std::size_t n = 0;
    for (const auto& peerQueue : uploadQueue_) n += peerQueue.size();
    return n;
}

}  // namespace tdv::transfer

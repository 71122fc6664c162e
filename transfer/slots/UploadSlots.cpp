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
    : clock_(clock), settings_(settings) {}

bool UploadSlots::tryStartUpload(UploadSlotTicket& ticket) {
    if (!ticket.queued) {
        platform::LockGuard q(queueLock_);
        if (!uploadQueue_.empty()) return false;  // a new upload never overtakes queued ones
    }
    // The slot count and the offer are one step under the active list's lock, so two
    // uploads never both take the last slot. The answer is awaited within the
    // connection's receive time-out, so a silent peer holds the lock only that long.
    std::unique_lock<platform::RecursiveLock> active(activeLock_);
    if (activeUploads_.size() >= static_cast<std::size_t>(std::max(0, settings_.simulX()))) return false;
    if (ticket.queued) {
        std::unique_lock<platform::RecursiveLock> queue(queueLock_);
        if (uploadQueue_.empty() || uploadQueue_.front().front() != &ticket) return false;
        const OfferAnswer answer = offerToStart(*ticket.socket);
        if (answer != OfferAnswer::Accepted) {
            // A refusal keeps the upload queued; a peer that answers nothing or
            // something else is not there to take the file.
            if (answer != OfferAnswer::Refused) ticket.failed = true;
            moveFirstQueueToBack();
            queue.unlock();
            notifyQueuedUploads();
            return false;
        }
        std::deque<UploadSlotTicket*> peerQueue = std::move(uploadQueue_.front());
        uploadQueue_.pop_front();
        peerQueue.pop_front();
        if (!peerQueue.empty()) uploadQueue_.push_back(std::move(peerQueue));
        queue.unlock();
        ticket.queued = false;
    } else {
        const OfferAnswer answer = offerToStart(*ticket.socket);
        if (answer != OfferAnswer::Accepted) {
            if (answer != OfferAnswer::Refused) ticket.failed = true;
            return false;
        }
    }
    activeUploads_.push_back(&ticket);
    active.unlock();
    notifyQueuedUploads();
    return true;
}

void UploadSlots::queueUploadStep(UploadSlotTicket& ticket) {
    platform::LockGuard q(queueLock_);
    if (++ticket.steps >= QueueStepsPerNotice) tellQueued(ticket);
    if (!ticket.queued) {
        joinPeerQueue(ticket);
        tellQueued(ticket);
    }
}

void UploadSlots::joinPeerQueue(UploadSlotTicket& ticket) {
    ticket.queued = true;
    const std::string peer = ticket.song->peerUserId();
    for (auto& peerQueue : uploadQueue_) {
        if (peerQueue.front()->song->peerUserId() == peer) {
            peerQueue.push_back(&ticket);
            return;
        }
    }
    uploadQueue_.push_back({&ticket});
}

// Under the queue's lock.
void UploadSlots::tellQueued(UploadSlotTicket& ticket) {
    ticket.steps = 0;
    ticket.song->statusText(StatusQueuedLocally);
    if (!ticket.socket->sendString(QueuedRemotely)) ticket.failed = true;
}

void UploadSlots::notifyQueuedUploads() {
    platform::LockGuard q(queueLock_);
    for (auto& peerQueue : uploadQueue_)
        for (UploadSlotTicket* ticket : peerQueue) tellQueued(*ticket);
}

// Under the queue's lock.
void UploadSlots::moveFirstQueueToBack() {
    std::deque<UploadSlotTicket*> first = std::move(uploadQueue_.front());
    uploadQueue_.pop_front();
    uploadQueue_.push_back(std::move(first));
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
    ++slotsFreed_;
    clock_.notify();
}

UploadSlots::Wait UploadSlots::waitForSlot(UploadSlotTicket& ticket) {
    TransferRecord& song = *ticket.song;
    song.statusText(StatusQueued);
    while (!tryStartUpload(ticket)) {
        queueUploadStep(ticket);
        // A slot that comes free ends the step at once: the next try follows the release,
        // not the next step.
        const std::uint64_t freedBefore = slotsFreed_.load();
        for (int i = 0; i < AdmissionSleepsPerStep; ++i) {
            if (!song.isActive()) return Wait::Cancelled;
            if (clock_.waitFor([&] { return slotsFreed_.load() != freedBefore; }, AdmissionSleepMs)) break;
            if (clock_.stopRequested()) return Wait::Cancelled;
        }
        if (!song.isActive()) return Wait::Cancelled;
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

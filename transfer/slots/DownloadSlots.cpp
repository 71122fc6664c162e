#include "transfer/slots/DownloadSlots.h"

#include <algorithm>

#include "transfer/protocol/AdmissionMessages.h"
#include "transfer/protocol/AdmissionTiming.h"
#include "transfer/protocol/PeerConnection.h"
#include "transfer/TransferSettings.h"
#include "transfer/records/TransferTexts.h"
#include "transfer/slots/DownloadSlotTicket.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::transfer {

namespace {

void removeFrom(std::vector<DownloadSlotTicket*>& list, DownloadSlotTicket* ticket) {
    list.erase(std::remove(list.begin(), list.end(), ticket), list.end());
}

}  // namespace

DownloadSlots::DownloadSlots(platform::Clock& clock, TransferSettings& settings)
    : clock_(clock), settings_(settings), changes_(clock) {}

bool DownloadSlots::slotFree() {
    return activeDownloads_.size() < static_cast<std::size_t>(std::max(0, settings_.simulX()));
}

bool DownloadSlots::tryStartDownload(DownloadSlotTicket& ticket) {
    TransferRecord& song = *ticket.song;
    if (!ticket.waiting) {
        bool othersWait;
        {
            platform::LockGuard w(waitingLock_);
            othersWait = !waitingDownloads_.empty();
        }
        if (othersWait) {  // a new download never overtakes one that waits already
            song.statusText(StatusDownloadLimit);
            return false;
        }
    }
    bool canStart;
    {
        platform::LockGuard a(activeLock_);
        canStart = slotFree();
    }
    song.statusText(canStart ? StatusQueued : StatusDownloadLimit);
    // Read with no lock held: a sender that sends half a message holds up only this
    // download, and only for the admission's bound.
    const SenderMessage message = readSenderMessage(*ticket.socket);
    switch (message.kind) {
    case SenderMessage::Kind::Nothing:
        return false;
    case SenderMessage::Kind::Lost:
        ticket.lost = true;
        return false;
    case SenderMessage::Kind::Text:
        song.statusText(message.text);
        ticket.lastHeard = clock_.tickCount();
        return false;
    case SenderMessage::Kind::Fragment:
        song.statusText(message.text);
        return false;
    case SenderMessage::Kind::Offer:
        break;
    }
    // The slot count and taking the slot are one step under the active list's lock, so
    // two downloads never both take the last slot; the answer goes out after.
    {
        platform::LockGuard a(activeLock_);
        canStart = slotFree();
        if (canStart) {
            if (ticket.waiting) {
                platform::LockGuard w(waitingLock_);
                removeFrom(waitingDownloads_, &ticket);
                ticket.waiting = false;
            }
            activeDownloads_.push_back(&ticket);
        }
    }
    if (!answerOffer(*ticket.socket, canStart)) {
        ticket.lost = true;  // its slot goes back with the ticket's release
        return false;
    }
    return canStart;
}

void DownloadSlots::enterDownloadSlotDirectly(DownloadSlotTicket& ticket) {
    platform::LockGuard a(activeLock_);
    activeDownloads_.push_back(&ticket);
}

void DownloadSlots::releaseDownloadSlot(DownloadSlotTicket& ticket) {
    if (ticket.released_) return;
    {
        platform::LockGuard a(activeLock_);
        removeFrom(activeDownloads_, &ticket);
        platform::LockGuard w(waitingLock_);
        removeFrom(waitingDownloads_, &ticket);
    }
    ticket.released_ = true;
    changes_.announce();
}

DownloadSlots::Wait DownloadSlots::waitForSlot(DownloadSlotTicket& ticket) {
    TransferRecord& song = *ticket.song;
    song.statusText(StatusQueued);
    for (;;) {
        const std::uint64_t seen = changes_.count();
        if (tryStartDownload(ticket)) break;
        if (ticket.lost) return Wait::Lost;
        if (!ticket.waiting) {
            platform::LockGuard w(waitingLock_);
            waitingDownloads_.push_back(&ticket);
            ticket.waiting = true;
        }
        // The sender's next word (an offer above all) ends the step as soon as it comes: its
        // offer follows the request by a moment. A slot that frees ends it too.
        for (int i = 0; i < AdmissionSleepsPerStep; ++i) {
            if (!song.isActive()) return Wait::Cancelled;
            if (changes_.count() != seen) break;
            if (ticket.socket->handle().readableWithin(clock_.realMs(AdmissionSleepMs))) break;
            clock_.waitFor([&] { return changes_.count() != seen; }, AdmissionSleepMs);
            if (clock_.stopRequested()) return Wait::Cancelled;
        }
        if (!song.isActive()) return Wait::Cancelled;
        const std::uint64_t now = clock_.tickCount();
        if (now > ticket.lastHeard && now - ticket.lastHeard > SenderSilenceMs) {
            ticket.timedOut = true;
            return Wait::TimedOut;
        }
    }
    song.statusText(StatusGettingFrom);
    return Wait::Admitted;
}

std::size_t DownloadSlots::activeCount() {
    platform::LockGuard a(activeLock_);
    return activeDownloads_.size();
}

std::size_t DownloadSlots::waitingCount() {
    platform::LockGuard w(waitingLock_);
    return waitingDownloads_.size();
}

}  // namespace tdv::transfer

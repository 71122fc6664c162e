#include "transfer/downloads/ReceiveLoop.h"

#include <algorithm>

#include "platform/Files.h"
#include "transfer/protocol/ControlBytes.h"
#include "transfer/slots/DownloadSlots.h"
#include "transfer/LibraryForTransfers.h"
#include "transfer/records/ProgressSampler.h"
#include "transfer/tickets/TicketFormat.h"
#include "transfer/records/TransferTexts.h"
#include "transfer/downloads/UnfinishedDownloads.h"
#include "transfer/downloads/WriteBehindBuffer.h"
#include "transfer/slots/DownloadSlotTicket.h"
#include "transfer/protocol/PeerConnection.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::transfer {

namespace {

// A fresh download starts from an empty file; a resume needs the file exactly as long as
// its offset.
bool prepareTarget(const std::string& path, std::int64_t total, std::int64_t offset) {
    if (offset < 0 || offset > total) return false;
    if (offset == 0) return platform::createEmptyFile(path);
    const platform::FileStatus status = platform::fileStatus(path);
    return status.exists && !status.isDirectory && status.size == static_cast<std::uint64_t>(offset);
}

// Counts a download as receiving for as long as it lives; the last one out wakes the end
// of the program.
class Receiving {
public:
    Receiving(std::atomic<int>& count, platform::Clock& clock) : count_(count), clock_(clock) { ++count_; }
    ~Receiving() {
        --count_;
        clock_.notify();
    }
    Receiving(const Receiving&) = delete;
    Receiving& operator=(const Receiving&) = delete;

private:
    std::atomic<int>& count_;
    platform::Clock& clock_;
};

}  // namespace

std::int64_t roundedPercent(std::int64_t done, std::int64_t total) { return (done * 200 + total) / (total * 2); }

ReceiveLoop::ReceiveLoop(platform::Clock& clock, LibraryForTransfers& library) : clock_(clock), library_(library) {}

bool ReceiveLoop::endAllDownloads(std::uint64_t boundMs) {
    ending_ = true;
    return clock_.waitFor([this] { return receiving_.load() == 0; }, boundMs);
}

void ReceiveLoop::receiveFile(PeerConnection& socket, const std::string& name, std::int64_t total, std::int64_t offset,
                              bool napsterMode) {
    TransferRecord* song = socket.song();
    if (!song) return;
    song->peerNameText(napsterMode ? VisitorName : socket.peerName);
    song->setPeerUserId(socket.peerUserId);
    song->fileNameText(name);
    const std::string path = platform::joinPath(song->localDir, name);
    // The name comes from a ticket or a peer: it must not lead out of the folder.
    if (!isPlainFileName(name)) {
        song->fileError(path);
        return;
    }
    DownloadsInProgress::Claim claim = inProgress_.claim(path);
    if (!claim) {
        song->cancel();  // another transfer writes this file; it is left alone
        return;
    }
    if (ending()) {
        song->endWithoutEvent();
        return;
    }
    const auto list = [&] {
        if (unfinished_)
            unfinished_->started({name, song->localDir, song->peerName(), static_cast<std::uint64_t>(total),
                                  static_cast<std::uint64_t>(offset),
                                  napsterMode ? std::nullopt : peerOfDownload(*song)});
    };
    // A fresh file is listed before it is made, so that no scan can take it for a whole
    // one; a resume is listed once its file is known to be the partial one.
    const bool fresh = offset == 0;
    if (fresh && total >= 0) list();
    if (!prepareTarget(path, total, offset)) {
        if (fresh && unfinished_) unfinished_->finished(song->localDir, name);
        song->fileError(path);
        return;
    }
    if (!fresh) list();

    DownloadSlotTicket ticket(*slots_, socket, *song);
    if (napsterMode) {
        slots_->enterDownloadSlotDirectly(ticket);
        song->statusText(StatusGettingFrom);  // as a peer download's admission does
    } else {
        switch (slots_->waitForSlot(ticket)) {
        case DownloadSlots::Wait::Admitted:
            break;
        case DownloadSlots::Wait::Cancelled:
            return;  // the canceller has reported it
        case DownloadSlots::Wait::TimedOut:
        case DownloadSlots::Wait::Lost:
            song->interrupted(withText(LostWhileDownloadingFrom, song->peerName()));
            return;
        }
    }

    // From here on the end of the program waits for this download's bytes.
    const Receiving receiving(receiving_, clock_);
    if (ending()) {
        slots_->releaseDownloadSlot(ticket);
        song->endWithoutEvent();
        return;
    }
    std::uint64_t onDisk = static_cast<std::uint64_t>(offset);
    const Outcome outcome = receiveData(socket, *song, path, total, offset, napsterMode, onDisk);
    if (unfinished_) {
        if (outcome == Outcome::Completed)
            unfinished_->finished(song->localDir, name);
        else
            unfinished_->stoppedAt(song->localDir, name, onDisk);
    }
    // Others may go on while this one reports and shares.
    slots_->releaseDownloadSlot(ticket);
    claim.release();
    if (ending()) {
        song->endWithoutEvent();  // the program ends: no window is left to tell
        return;
    }
    switch (outcome) {
    case Outcome::Completed:
        if (song->completed(withText(CompletedDownloadFrom, song->peerName())))
            library_.shareDownloadedFile(name, song->localDir);
        break;
    case Outcome::Lost:
        song->interrupted(withText(LostWhileDownloadingFrom, song->peerName()));
        break;
    case Outcome::PeerCancelled:
        song->interrupted(withText(PeerCancelledDownload, song->peerName()));
        break;
    case Outcome::FileError:
        song->fileError(path);
        break;
    case Outcome::Quiet:
        break;
    }
}

ReceiveLoop::Outcome ReceiveLoop::receiveData(PeerConnection& socket, TransferRecord& song, const std::string& path,
                                              std::int64_t total, std::int64_t offset, bool napsterMode,
                                              std::uint64_t& onDisk) {
    socket.setReceiveTimeout(PeerReceiveTimeoutMs);
    const bool controlBytes = !napsterMode && !socket.peerIsCurrent;
    const ReceiveSizes sizes = controlBytes ? OlderProtocolSizes : StreamSizes;
    const std::int64_t remaining = total - offset;
    std::int64_t received = 0;
    WriteBehindBuffer buffer(path, static_cast<std::uint64_t>(offset), sizes.buffer);
    ProgressSampler sampler(ProgressSampler::Direction::Download, total, offset, clock_.tickCount());

    Outcome outcome = Outcome::Completed;
    while (received < remaining) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(sizes.block, remaining - received));
        const std::uint64_t blockStart = clock_.tickCount();
        std::size_t got = 0;
        const Read read = readBlock(socket, song, buffer.space(), want, got);
        // Whatever arrived is kept, also of a block that broke off.
        buffer.added(got);
        received += static_cast<std::int64_t>(got);
        if (read == Read::Cancelled) {
            outcome = Outcome::Quiet;
            break;
        }
        if (read == Read::Failed) {
            const bool nearlyAll = napsterMode && roundedPercent(offset + received, total) >= NapsterCompletePercent;
            outcome = nearlyAll ? Outcome::Completed : Outcome::Lost;
            break;
        }
        if (controlBytes) {
            const ControlResult control = receiverControlExchange(socket, song, clock_);
            if (control != ControlResult::Go) {
                outcome = control == ControlResult::PeerCancelled ? Outcome::PeerCancelled
                          : control == ControlResult::Cancelled   ? Outcome::Quiet
                                                                  : Outcome::Lost;
                break;
            }
        }
        if (buffer.room() < sizes.block && !buffer.flush()) {
            outcome = Outcome::FileError;
            break;
        }
        sampler.afterBlock(&song, blockStart, clock_.tickCount(), static_cast<std::int64_t>(got), received);
        if (!song.isActive() || ending()) {
            outcome = Outcome::Quiet;
            break;
        }
    }
    // Every end keeps what arrived: the buffer goes to the file first.
    const bool written = buffer.flush();
    onDisk = buffer.onDisk();
    return written ? outcome : Outcome::FileError;
}

ReceiveLoop::Read ReceiveLoop::readBlock(PeerConnection& socket, TransferRecord& song, char* into, std::size_t want,
                                         std::size_t& got) {
    got = 0;
    int emptyReads = 0;
    std::uint64_t silentSince = clock_.tickCount();
    while (got < want) {
        // Waits for data in short steps, so a cancel is seen while the peer is silent.
        if (!socket.readableNow()) {
            if (!song.isActive() || ending()) return Read::Cancelled;
            if (clock_.stopRequested()) return Read::Failed;
            if (!socket.handle().readableWithin(clock_.realMs(CancelCheckMs))) {
                if (clock_.tickCount() - silentSince >= socket.receiveTimeout()) return Read::Failed;
                continue;
            }
        }
        const long n = socket.readBytes(into + got, want - got);
        if (n < 0) return Read::Failed;
        if (n == 0) {
            if (++emptyReads > MaxEmptyReads || !clock_.sleepMs(EmptyReadSleepMs)) return Read::Failed;
            continue;
        }
        got += static_cast<std::size_t>(n);
        silentSince = clock_.tickCount();
    }
    return Read::Whole;
}

}  // namespace tdv::transfer

#include "transfer/uploads/UploadSender.h"

#include "platform/ReadAtFile.h"
#include "transfer/uploads/SharedPathCheck.h"
#include "transfer/records/TransferTexts.h"
#include "transfer/records/TransferWindow.h"
#include "transfer/uploads/UploadDataPhase.h"
#include "transfer/slots/UploadSlots.h"
#include "transfer/protocol/PeerConnection.h"
#include "transfer/records/TransferRef.h"
#include "transfer/slots/UploadSlotTicket.h"

namespace tdv::transfer {

namespace {

// Opens the file for sending when it is still a regular file of the size the peer
// expects; a file that changed since it was offered would reach the peer as another.
bool openAsOffered(platform::ReadAtFile& file, const std::string& localPath, std::int64_t size) {
    if (!file.open(localPath)) return false;
    const std::optional<std::uint64_t> actual = file.regularFileSize();
    return actual && size >= 0 && *actual == static_cast<std::uint64_t>(size);
}

std::string lostConnection(const TransferRecord& song) { return withText(LostWhileUploadingTo, song.peerName()); }

}  // namespace

std::optional<std::int64_t> UploadSender::requestedFileSize(const std::string& path) {
    const std::optional<std::string> local = sharedLocalPath(path, library_);
    if (!local) return std::nullopt;
    platform::ReadAtFile file;
    if (!file.open(*local)) return std::nullopt;
    const std::optional<std::uint64_t> size = file.regularFileSize();
    if (!size) return std::nullopt;
    return static_cast<std::int64_t>(*size);
}

void UploadSender::sendFile(PeerConnection& socket, const std::string& path, std::int64_t size, std::int64_t offset) {
    const std::optional<std::string> local = sharedLocalPath(path, library_);
    if (!local) return;  // not shared: nothing is sent and nothing is reported
    if (!socket.song() && !listIncomingRequest(socket, *local, size)) return;
    TransferRecord& song = *socket.song();
    song.peerNameText(socket.peerName);
    song.setPeerUserId(socket.peerUserId);
    song.statusText(StatusSendingTo);
    socket.handle().setSendTimeout(UploadSendTimeoutMs, socket.clock());
    {
        // Only a look: no file stays open while the upload waits for its slot.
        platform::ReadAtFile file;
        if (!openAsOffered(file, *local, size)) {
            song.fileError(*local);
            return;
        }
    }
    UploadSlotTicket ticket(*slots_, socket, song);  // given up when this returns
    switch (slots_->waitForSlot(ticket)) {
    case UploadSlots::Wait::Admitted: sendAdmitted(socket, song, *local, size, offset); break;
    case UploadSlots::Wait::Failed: song.interrupted(lostConnection(song)); break;
    case UploadSlots::Wait::Cancelled:
        // Cancelled here, the canceller has reported it; otherwise the program is ending.
        if (song.isActive()) song.interrupted(lostConnection(song));
        break;
    }
}

bool UploadSender::listIncomingRequest(PeerConnection& socket, const std::string& localPath, std::int64_t size) {
    if (!list_.mainWindowExists()) return false;
    socket.attachSong(TransferRecord::forIncomingRequest(localPath, size));
    list_.addTransferRow(*socket.song());
    return true;
}

void UploadSender::sendAdmitted(PeerConnection& socket, TransferRecord& song, const std::string& localPath, std::int64_t size,
                                std::int64_t offset) {
    platform::ReadAtFile file;
    if (!openAsOffered(file, localPath, size)) {  // gone or changed while the upload was queued
        song.fileError(localPath);
        return;
    }
    UploadEnd end = sendFileData(socket, song, file, size, offset);
    file.close();
    // The last bytes may still wait in the system's send queue, which on a slow link holds
    // seconds of data: the upload keeps its slot until the peer has them, so that no more
    // than SimulX uploads share the link, and is complete only once they arrived.
    // A peer that takes nothing for a send time-out, or the whole queue not within a
    // block's deadline, is lost as a stalled send would be.
    if (end == UploadEnd::Completed &&
        !socket.handle().waitUntilAcknowledged(socket.clock().realMs(UploadSendTimeoutMs),
                                               socket.clock().realMs(BlockSendDeadlineMs)))
        end = UploadEnd::Lost;
    switch (end) {
    case UploadEnd::Completed:
        if (song.isActive()) song.completed(withText(CompletedUploadTo, song.peerName()));
        break;
    case UploadEnd::Lost: song.interrupted(lostConnection(song)); break;
    case UploadEnd::PeerCancelled: song.interrupted(withText(PeerCancelledUploading, song.peerName())); break;
    case UploadEnd::Stopped:
        if (song.isActive()) song.interrupted(lostConnection(song));
        break;
    case UploadEnd::FileFailed: song.fileError(localPath); break;
    }
}

}  // namespace tdv::transfer

#include "transfer/uploads/UploadDataPhase.h"

#include <algorithm>
#include <vector>

#include "platform/ReadAtFile.h"
#include "transfer/protocol/ControlBytes.h"
#include "transfer/records/ProgressSampler.h"
#include "transfer/protocol/PeerConnection.h"
#include "transfer/records/TransferRecord.h"
#include "transfer/uploads/UploadSender.h"

namespace tdv::transfer {

namespace {

// The whole block within BlockSendDeadlineMs, sending the rest again after a partial
// send: each partial send keeps the send time-out but never runs past the block's
// deadline, so a peer that reads a little now and then cannot hold the upload (and its
// slot) for ever.
bool sendWhole(PeerConnection& socket, const char* data, std::size_t length) {
    platform::Clock& clock = socket.clock();
    const std::uint64_t deadline = clock.tickCount() + BlockSendDeadlineMs;
    bool shortened = false;
    bool sent = true;
    while (length > 0) {
        const long n = socket.writeBytes(data, length);
        if (n <= 0) {
            sent = false;
            break;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
        if (length == 0) break;
        const std::uint64_t now = clock.tickCount();
        if (now >= deadline) {
            sent = false;
            break;
        }
        if (deadline - now < UploadSendTimeoutMs) {
            socket.handle().setSendTimeout(deadline - now, clock);
            shortened = true;
        }
    }
    if (shortened) socket.handle().setSendTimeout(UploadSendTimeoutMs, clock);
    return sent;
}

}  // namespace

UploadEnd sendFileData(PeerConnection& socket, TransferRecord& song, platform::ReadAtFile& file, std::int64_t size,
                       std::int64_t offset) {
    platform::Clock& clock = socket.clock();
    const std::size_t blockBytes = socket.peerIsCurrent ? CurrentProtocolBlockBytes : OlderProtocolBlockBytes;
    std::vector<char> block(blockBytes);
    ProgressSampler progress(ProgressSampler::Direction::Upload, size, offset, clock.tickCount());
    std::int64_t position = offset;
    while (position < size) {
        const std::uint64_t blockStart = clock.tickCount();
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(blockBytes),
                                                                             size - position));
        const long long got = file.readAt(static_cast<std::uint64_t>(position), block.data(), wanted);
        // The peer waits for exactly `size` bytes: a file that shrank cannot give them.
        if (got <= 0) return UploadEnd::FileFailed;
        if (!sendWhole(socket, block.data(), static_cast<std::size_t>(got))) return UploadEnd::Lost;
        position += got;
        if (!socket.peerIsCurrent) {
            switch (senderControlExchange(socket, song, clock)) {
            case ControlResult::Go: break;
            case ControlResult::PeerCancelled: return UploadEnd::PeerCancelled;
            case ControlResult::Cancelled: return UploadEnd::Stopped;
            case ControlResult::Lost: return UploadEnd::Lost;
            }
        }
        progress.afterBlock(&song, blockStart, clock.tickCount(), got, position - offset);
        if (!song.isActive()) return UploadEnd::Stopped;
    }
    return UploadEnd::Completed;
}

}  // namespace tdv::transfer

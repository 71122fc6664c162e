#include "transfer/uploads/UploadDataPhase.h"

#include <algorithm>
#include <vector>

#include "platform/ReadAtFile.h"
#include "transfer/protocol/ControlBytes.h"
#include "transfer/records/ProgressSampler.h"
#include "transfer/protocol/PeerConnection.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::transfer {

namespace {

// The whole block, sending the rest again after a partial send.
bool sendWhole(PeerConnection& socket, const char* data, std::size_t length) {
    while (length > 0) {
        const long n = socket.writeBytes(data, length);
        if (n <= 0) return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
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

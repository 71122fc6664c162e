#pragma once
// The data phase of an upload: the file's bytes from the resume offset up to the size
// the peer expects, one block after another, with progress samples after each block and,
// for a peer of the older protocol, the control bytes.
#include <cstddef>
#include <cstdint>

namespace tdv::platform {
class ReadAtFile;
}

namespace tdv::transfer {

class PeerConnection;
class TransferRecord;

// A peer of the older protocol reads blocks of this size, each followed by control bytes.
inline constexpr std::size_t OlderProtocolBlockBytes = 2048;
// A current peer only counts bytes, so the blocks are large: over loopback, 256 KiB reads
// and sends moved about three times as many bytes a second as 8 KiB ones, at a third of
// the CPU time per byte, and the cancel check still comes thousands of times a second.
inline constexpr std::size_t CurrentProtocolBlockBytes = 256 * 1024;
// The longest one block may take to send, however the peer reads it (program time).
inline constexpr std::uint64_t BlockSendDeadlineMs = 600000;

enum class UploadEnd {
    Completed,      // every byte up to the size was sent
    Lost,           // a send failed, or a control byte was missing
    PeerCancelled,  // the peer sent "C"
    Stopped,        // the record was cancelled here, or the program is ending
    FileFailed,     // the file could not be read, or ended before the size
};

// Sends bytes [offset, size) of the open file on the socket; progress goes to `song`.
UploadEnd sendFileData(PeerConnection& socket, TransferRecord& song, platform::ReadAtFile& file, std::int64_t size,
                       std::int64_t offset);

}  // namespace tdv::transfer

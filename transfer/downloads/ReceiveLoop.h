#pragma once
// The receive loop every download ends in: the in-progress register, the target file,
// admission, the data phase into the write-behind buffer with progress reports (and the
// control bytes of the older protocol), and exactly one terminal event. A completed file
// joins the share library.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Clock.h"
#include "transfer/downloads/DownloadsInProgress.h"
#include "transfer/TransferSeams.h"

namespace tdv::transfer {

class DownloadSlots;
class LibraryForTransfers;
class TransferRecord;
class UnfinishedDownloads;

// Read and write sizes. With control bytes the block is on the wire and stays as the
// older protocol has it; without them (current peers, Napster) the sizes are not
// visible to the peer and are chosen for throughput.
struct ReceiveSizes {
    std::size_t block;   // the most bytes one block asks for
    std::size_t buffer;  // the write-behind buffer; written once it cannot take another block
};
inline constexpr ReceiveSizes OlderProtocolSizes{2048, 20480};
inline constexpr ReceiveSizes StreamSizes{64 * 1024, 1024 * 1024};

inline constexpr int MaxEmptyReads = 101;            // per block, each followed by a sleep
inline constexpr std::uint64_t EmptyReadSleepMs = 50;
inline constexpr std::uint64_t CancelCheckMs = 200;  // a silent peer never hides a cancel longer
inline constexpr std::int64_t NapsterCompletePercent = 95;
// How long the end of the program waits for the downloads to put their bytes on disk.
inline constexpr std::uint64_t EndOfDownloadsWaitMs = 3000;

// (done * 100 / total), rounded to the nearest whole number; total above 0.
std::int64_t roundedPercent(std::int64_t done, std::int64_t total);

class ReceiveLoop final : public FileReceiver {
public:
    ReceiveLoop(platform::Clock& clock, LibraryForTransfers& library);
    // The engine's download slots. The engine is built with this loop as its receiver,
    // so they are handed in once it exists, before any transfer runs.
    void useDownloadSlots(DownloadSlots& slots) { slots_ = &slots; }
    // Where downloads are listed until their file is whole; handed in with the settings,
    // before any transfer runs. Without one nothing is listed.
    void useUnfinishedDownloads(UnfinishedDownloads& unfinished) { unfinished_ = &unfinished; }

    // The program ends: every download writes what it received, leaves its file listed as
    // unfinished and ends without a report; none starts any more. Returns once all have,
    // or after boundMs (false).
    bool endAllDownloads(std::uint64_t boundMs = EndOfDownloadsWaitMs);

    void receiveFile(PeerConnection& socket, const std::string& name, std::int64_t total, std::int64_t offset,
                     bool napsterMode) override;

    DownloadsInProgress& inProgress() { return inProgress_; }

private:
    enum class Outcome { Completed, Lost, PeerCancelled, FileError, Quiet };
    enum class Read { Whole, Failed, Cancelled };

    // onDisk: what the file holds when it returns.
    Outcome receiveData(PeerConnection& socket, TransferRecord& song, const std::string& path, std::int64_t total,
                        std::int64_t offset, bool napsterMode, std::uint64_t& onDisk);
    bool ending() const { return ending_.load(); }
    Read readBlock(PeerConnection& socket, TransferRecord& song, char* into, std::size_t want, std::size_t& got);

    platform::Clock& clock_;
    LibraryForTransfers& library_;
    DownloadSlots* slots_ = nullptr;
    UnfinishedDownloads* unfinished_ = nullptr;
    DownloadsInProgress inProgress_;
    std::atomic<bool> ending_{false};
    std::atomic<int> receiving_{0};  // downloads between their target file and their end
};

}  // namespace tdv::transfer

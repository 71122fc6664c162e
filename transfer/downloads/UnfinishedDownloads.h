#pragma once
// The downloads that have not reached their end, kept in a small file of the program
// folder: a download is listed from its first byte on and leaves the list once the file
// is whole. The share library skips the files listed here, so a partial file is never
// offered to anyone, even after a crash; the next start can offer to resume them.
//
// One line per download, fields separated by tabs: name, folder, peer, expected size,
// bytes so far, and for a download from a ticket what a new request to the same peer
// needs: the entry's kind, remote folder, host, port, sixth field, peer user id,
// frequency and bit rate. '%', tab, CR and LF inside a text are written as %XX. Lines of
// the first five fields alone (written before the peer was kept) still load. The file is
// replaced atomically on every change.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tdv::transfer {

class TransferRecord;

// The ticket entry's fields of a download (its name and size are the download's own).
struct PeerOfDownload {
    std::int32_t kind = 0;  // direct or relayed
    std::string remoteDir, host, port, ticketExtra, peerUserId, freq, bitrate;
    bool operator==(const PeerOfDownload&) const = default;
};

struct UnfinishedDownload {
    std::string name, folder, peer;
    std::uint64_t expectedSize = 0, bytesSoFar = 0;
    std::optional<PeerOfDownload> from = std::nullopt;  // none for a Napster download or an older line
    bool operator==(const UnfinishedDownload&) const = default;
};

// The ticket fields of a peer download's record; none for a Napster download.
std::optional<PeerOfDownload> peerOfDownload(const TransferRecord& record);

inline constexpr const char* UnfinishedDownloadsFileName = "tdvUnfinished.txt";
inline constexpr std::size_t MaxUnfinishedDownloads = 10000;  // what a file is read for at most
inline constexpr std::uint64_t MaxUnfinishedFileBytes = 4 * 1024 * 1024;
// A name or folder longer than MaxStoredPathLength, or a peer name longer than
// MaxStoredTextLength, makes the line one that does not parse; a ticket field longer than
// a whole ticket entry (MaxStoredTextLength) drops only the peer, so the partial file
// stays hidden from the shares.

// The text of the file for these downloads, and back. A line that does not parse is left
// out; so are lines beyond MaxUnfinishedDownloads. A peer part that does not parse (a
// kind other than direct or relayed, a field that is empty or too long, a count of
// fields other than the full one) is left out of its line.
std::string unfinishedDownloadsText(const std::vector<UnfinishedDownload>& downloads);
std::vector<UnfinishedDownload> parseUnfinishedDownloads(const std::string& text);

class UnfinishedDownloads {
public:
    using UnfinishedDownload = transfer::UnfinishedDownload;

    // Reads the file (a missing or unreadable one lists nothing). A listed download whose
    // file is gone is dropped; the bytes so far of one still there are what the file holds,
    // since a crash leaves the last written count behind.
    explicit UnfinishedDownloads(std::string file);
    UnfinishedDownloads(const UnfinishedDownloads&) = delete;
    UnfinishedDownloads& operator=(const UnfinishedDownloads&) = delete;

    // Lists the download (one of the same folder and name is replaced) and saves.
    void started(const UnfinishedDownload& download);
    // Sets its bytes so far and saves. Unlisted downloads are ignored.
    void stoppedAt(const std::string& folder, const std::string& name, std::uint64_t bytesSoFar);
    // The file is whole: it leaves the list, and the list is saved.
    void finished(const std::string& folder, const std::string& name);

    // Whether the file of that name in that folder is a listed download (the folder may be
    // spelt another way: through a link, with a trailing '/').
    bool contains(const std::string& folder, const std::string& name) const;
    std::vector<UnfinishedDownload> list() const;
    std::optional<UnfinishedDownload> find(const std::string& folder, const std::string& name) const;

    // False when the last save failed (the list in memory is still right).
    bool saved() const;

private:
    struct Entry {
        UnfinishedDownload download;
        std::string resolvedFolder;  // the folder as the disk resolves it; empty when it could not
    };
    // The entry's index; entries_.size() when none. Under mutex_.
    std::size_t indexOf(const std::string& folder, const std::string& name) const;
    void saveLocked(std::unique_lock<std::mutex>& lock);

    const std::string file_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::uint64_t changes_ = 0;
    // Saves run outside mutex_, one at a time, and skip a snapshot older than one written.
    mutable std::mutex saveMutex_;
    std::uint64_t savedChange_ = 0;
    bool saved_ = true;
};

}  // namespace tdv::transfer

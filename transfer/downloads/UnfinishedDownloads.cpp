/*
 * Keeps the list of partial downloads in memory and mirrors it to a text file, so that it survives
 * a restart. The constructor parses the file and checks what it lists against the disk; after that
 * started, stoppedAt and finished change the entries under mutex_ and end in saveLocked, which
 * copies the list, lets go of the lock and writes the copy. Lookups go through indexOf, which
 * matches a folder by its spelling first and by its resolved path second. Writing and parsing must
 * agree on the field order, since fields are known only by position.
 */
#include "transfer/downloads/UnfinishedDownloads.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/Files.h"
#include "platform/RealPath.h"
#include "transfer/records/StoredFields.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::transfer {

namespace {

// A line has 5 fields without a peer or 5 + 8 = 13 with one; the peer's kind is then at index 5
// and its seven texts at 6 to 12.
constexpr std::size_t DownloadFields = 5;
constexpr std::size_t PeerFields = 8;

// The peer part of a line; nullopt when any of it is not what a ticket entry could carry.
std::optional<PeerOfDownload> parsePeer(const std::vector<std::string_view>& fields) {
    if (fields.size() != DownloadFields + PeerFields) return std::nullopt;
    const auto kind = storedNumber(fields[DownloadFields]);
    if (!kind || (*kind != KindDirect && *kind != KindRelayed)) return std::nullopt;
    PeerOfDownload peer;
    peer.kind = static_cast<std::int32_t>(*kind);
    // The order here is the order unfinishedDownloadsText writes the texts in; changing one
    // without the other would put values into the wrong members.
    std::string* const texts[] = {&peer.remoteDir, &peer.host, &peer.port, &peer.ticketExtra,
                                  &peer.peerUserId, &peer.freq, &peer.bitrate};
    for (std::size_t i = 0; i < PeerFields - 1; ++i) {
        auto value = unescapedWithin(fields[DownloadFields + 1 + i], MaxStoredTextLength);
        // One bad text drops the whole peer, so a peer is either complete or absent.
        if (!value || value->empty()) return std::nullopt;
        *texts[i] = std::move(*value);
    }
    return peer;
}

// The first five fields decide whether the line counts at all. A peer part that fails leaves the
// download listed with from empty. The bytes so far are capped at the expected size: 900 of 700 is
// read as 700.
std::optional<UnfinishedDownload> parseLine(std::string_view line) {
    const auto fields = storedFields(line, DownloadFields + PeerFields);
    if (!fields || fields->size() < DownloadFields) return std::nullopt;
    auto name = unescapedWithin((*fields)[0], MaxStoredPathLength), folder = unescapedWithin((*fields)[1], MaxStoredPathLength),
         peer = unescapedWithin((*fields)[2], MaxStoredTextLength);
    auto expected = storedNumber((*fields)[3]), soFar = storedNumber((*fields)[4]);
    if (!name || !folder || !peer || !expected || !soFar || name->empty() || folder->empty()) return std::nullopt;
    return UnfinishedDownload{std::move(*name), std::move(*folder), std::move(*peer), *expected,
                              std::min(*soFar, *expected), parsePeer(*fields)};
}

// Turns "/music//" into "/music"; the size check keeps the root "/" from becoming empty.
std::string withoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// Empty stands for a folder that could not be resolved, and indexOf never takes an empty result
// for a match.
std::string resolved(const std::string& folder) { return platform::realPath(folder).value_or(std::string()); }

}  // namespace

std::optional<PeerOfDownload> peerOfDownload(const TransferRecord& record) {
    if (record.kind != KindDirect && record.kind != KindRelayed) return std::nullopt;
    return PeerOfDownload{record.kind,   record.remoteDir,    record.host, record.port, record.ticketExtra,
                          record.peerUserId(), record.freq, record.bitrate};
}

std::string unfinishedDownloadsText(const std::vector<UnfinishedDownload>& downloads) {
    std::string text;
    for (const UnfinishedDownload& d : downloads) {
        StoredLine line;
        line.text(d.name).text(d.folder).text(d.peer).number(d.expectedSize).number(d.bytesSoFar);
        // Without a peer the line ends after five fields, which parseLine accepts as a complete
        // download.
        if (d.from)
            line.number(static_cast<std::uint64_t>(d.from->kind))
                .text(d.from->remoteDir)
                .text(d.from->host)
                .text(d.from->port)
                .text(d.from->ticketExtra)
                .text(d.from->peerUserId)
                .text(d.from->freq)
                .text(d.from->bitrate);
        line.appendTo(text);
    }
    return text;
}

// The limit counts downloads that parsed, not lines read. A last line without a newline is still
// taken: end becomes the text's size, and start then passes it and ends the loop.
std::vector<UnfinishedDownload> parseUnfinishedDownloads(const std::string& text) {
    std::vector<UnfinishedDownload> downloads;
    std::size_t start = 0;
    while (start < text.size() && downloads.size() < MaxUnfinishedDownloads) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (auto d = parseLine(std::string_view(text).substr(start, end - start))) downloads.push_back(std::move(*d));
        start = end + 1;
    }
    return downloads;
}

UnfinishedDownloads::UnfinishedDownloads(std::string file) : file_(std::move(file)) {
    // No save can be running yet: what a crash left of one goes.
    platform::removeAtomicWriteLeftovers(file_);
    const std::optional<std::string> text = platform::readRegularFile(file_, MaxUnfinishedFileBytes);
    if (!text) return;
    for (UnfinishedDownload& d : parseUnfinishedDownloads(*text)) {
        const platform::FileStatus status = platform::fileStatus(platform::joinPath(d.folder, d.name));
        if (!status.exists || status.isDirectory) continue;
        // The file's real size replaces the stored count: with 300 stored, 500 on disk and 800
        // expected, the entry says 500.
        d.bytesSoFar = std::min(status.size, d.expectedSize);
        // When two lines name the same file, the first one stays.
        if (indexOf(d.folder, d.name) != entries_.size()) continue;
        // Must come before the next line, which moves d away.
        std::string folder = resolved(d.folder);
        entries_.push_back(Entry{std::move(d), std::move(folder)});
    }
}

// Equal spelling settles a match without touching the disk. Otherwise the given folder is
// resolved, at most once per call, and compared with the path each entry stored when it was
// listed.
std::size_t UnfinishedDownloads::indexOf(const std::string& folder, const std::string& name) const {
    const std::string plain = withoutTrailingSlashes(folder);
    std::optional<std::string> resolvedFolder;  // looked up only when a name matches
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        if (e.download.name != name) return false;
        if (withoutTrailingSlashes(e.download.folder) == plain) return true;
        if (!resolvedFolder) resolvedFolder = resolved(folder);
        return !resolvedFolder->empty() && *resolvedFolder == e.resolvedFolder;
    });
    return static_cast<std::size_t>(it - entries_.begin());
}

void UnfinishedDownloads::started(const UnfinishedDownload& download) {
    // Resolved before locking, so this disk lookup does not hold up other callers.
    std::string folder = resolved(download.folder);
    std::unique_lock<std::mutex> lock(mutex_);
    const std::size_t at = indexOf(download.folder, download.name);
    if (at != entries_.size())
        entries_[at] = Entry{download, std::move(folder)};
    else
        entries_.push_back(Entry{download, std::move(folder)});
    saveLocked(lock);
}

void UnfinishedDownloads::stoppedAt(const std::string& folder, const std::string& name, std::uint64_t bytesSoFar) {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::size_t at = indexOf(folder, name);
    if (at == entries_.size()) return;
    entries_[at].download.bytesSoFar = std::min(bytesSoFar, entries_[at].download.expectedSize);
    saveLocked(lock);
}

void UnfinishedDownloads::finished(const std::string& folder, const std::string& name) {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::size_t at = indexOf(folder, name);
    if (at == entries_.size()) return;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
    saveLocked(lock);
}

bool UnfinishedDownloads::contains(const std::string& folder, const std::string& name) const {
    std::lock_guard<std::mutex> g(mutex_);
    return !entries_.empty() && indexOf(folder, name) != entries_.size();
}

// Returns copies, which stay valid after the lock is gone and the list changes; find does the
// same.
std::vector<UnfinishedDownload> UnfinishedDownloads::list() const {
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<UnfinishedDownload> out;
    out.reserve(entries_.size());
    for (const Entry& e : entries_) out.push_back(e.download);
    return out;
}

std::optional<UnfinishedDownload> UnfinishedDownloads::find(const std::string& folder, const std::string& name) const {
    std::lock_guard<std::mutex> g(mutex_);
    const std::size_t at = indexOf(folder, name);
    if (at == entries_.size()) return std::nullopt;
    return entries_[at].download;
}

// saved_ belongs to saveMutex_, so this waits for a save that is being written.
bool UnfinishedDownloads::saved() const {
    std::lock_guard<std::mutex> g(saveMutex_);
    return saved_;
}

// Called with mutex_ held and returns with it released, so callers must not touch entries_
// afterwards. The number and the snapshot are taken under the same lock, so a higher number always
// means a newer list.
void UnfinishedDownloads::saveLocked(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t change = ++changes_;
    std::vector<UnfinishedDownload> snapshot;
    snapshot.reserve(entries_.size());
    for (const Entry& e : entries_) snapshot.push_back(e.download);
    lock.unlock();
    // The write (with its fsync) runs outside the list's lock, so a scan asking about a
    // file never waits on the disk.
    std::lock_guard<std::mutex> g(saveMutex_);
    // If changes 7 and 8 are both waiting and 8 gets saveMutex_ first, 7 finds savedChange_ at 8
    // and leaves without overwriting the newer list.
    if (change <= savedChange_) return;  // a newer list is on disk already
    savedChange_ = change;
    // An empty list is stored as no file at all; a removal that fails still counts as saved when
    // there is no file.
    saved_ = snapshot.empty() ? (platform::removeFile(file_) || !platform::fileExists(file_))
                              : platform::writeFileAtomic(file_, unfinishedDownloadsText(snapshot));
}

}  // namespace tdv::transfer

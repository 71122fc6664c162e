/*
 * Tracks the running transfers of a windowless run, answers lookups over them and turns their
 * changes into text. A record goes to the front of the list and then gets the shared observer. Its
 * end only produces output there; the entry stays until the next add or lookup sweeps it out.
 * Methods ending in Locked expect the caller to hold the list mutex.
 */
#include "app/HeadlessTransfers.h"

#include "core/History.h"

#include <cstdio>
#include "platform/Files.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::app {

using transfer::TransferRecord;

void HeadlessTransferList::HistoryLines::rowChanged(TransferRecord& song, transfer::RowChange change) {
    if (echo.load() && (change.endWith || change.column == transfer::ColumnStatus)) {
        // Counted on the steady clock from the list's construction, so resetting the system time
        // does not shift it: 1.5 s in gives "transfer 1.500 s: ".
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        char stamp[48];
        std::snprintf(stamp, sizeof stamp, "transfer %.3f s: ", seconds);
        core::echoLine(stamp + song.peerName() + ": " + (change.endWith ? *change.endWith : change.text) + "\n");
    }
    // Independent of the echo switch: an end reaches the history even when nothing is echoed.
    if (change.endWith) core::appendHistory(transfer::rowEndLine(*change.endWith, song.fileName));
}

void HeadlessTransferList::dropEndedLocked() {
    std::erase_if(entries_, [](const Entry& entry) { return entry.song->ended(); });
}

void HeadlessTransferList::addTransferRow(TransferRecord& record) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        dropEndedLocked();
        entries_.insert(entries_.begin(), Entry{transfer::TransferRef(record)});
    }
    // A record that ends before this registration leaves without a line; it is dropped
    // with the ended ones.
    record.addObserver(&historyLines_);
}

// Returns the first accepted entry, which is the newest match, or an empty reference. The claim is
// set under the same lock as the test, so two threads cannot claim one entry.
transfer::TransferRef HeadlessTransferList::findLocked(
    const std::function<bool(const TransferRecord&, bool claimed)>& accept, bool claim) {
    dropEndedLocked();
    for (Entry& entry : entries_) {
        if (!accept(*entry.song, entry.claimed)) continue;
        if (claim) entry.claimed = true;
        return entry.song;
    }
    return {};
}

transfer::TransferRef HeadlessTransferList::findListedTransfer(const std::string& peerUserId,
                                                               const std::string& fileName, std::int64_t size) {
    std::lock_guard<std::mutex> guard(mutex_);
    return findLocked(
        [&](const TransferRecord& song, bool) { return transfer::matchesPushedFile(song, peerUserId, fileName, size); },
        false);
}

// A claim is not taken back. With two identical downloads waiting, the first push gets the newer,
// the second the older, and a third gets an empty reference.
transfer::TransferRef HeadlessTransferList::claimWaitingTransfer(const std::string& peerUserId,
                                                                 const std::string& fileName, std::int64_t size) {
    std::lock_guard<std::mutex> guard(mutex_);
    return findLocked(
        [&](const TransferRecord& song, bool claimed) {
            return !claimed && transfer::awaitsPushedFile(song) &&
                   transfer::matchesPushedFile(song, peerUserId, fileName, size);
        },
        true);
}

bool HeadlessTransferList::hasListedTransfers() {
    std::lock_guard<std::mutex> guard(mutex_);
    dropEndedLocked();
    return !entries_.empty();
}

std::optional<transfer::DownloadWindows::SaveAsAnswer> HeadlessDownloadWindows::askSaveAs(const std::string& fileName,
                                                                                          const std::string&,
                                                                                          const std::string&) {
    const std::string folder = downloadFolder_ ? downloadFolder_() : std::string();
    // An unset callback counts as an empty folder, and both lead to no answer.
    if (folder.empty() || !platform::isDirectory(folder)) return std::nullopt;
    return SaveAsAnswer{platform::joinPath(folder, fileName), false};
}

}  // namespace tdv::app

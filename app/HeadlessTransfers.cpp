#include "app/HeadlessTransfers.h"

#include "core/History.h"
#include "platform/Files.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::app {

using transfer::TransferRecord;

void HeadlessTransferList::HistoryLines::rowChanged(TransferRecord& song, transfer::RowChange change) {
    if (change.endWith) core::appendHistory(transfer::rowEndLine(*change.endWith, song.fileName));
}

HeadlessTransferList::~HeadlessTransferList() {
    std::lock_guard<std::mutex> guard(mutex_);
    for (Entry& entry : entries_) entry.song->release();
}

void HeadlessTransferList::dropEndedLocked() {
    std::erase_if(entries_, [](const Entry& entry) {
        if (!entry.song->ended()) return false;
        entry.song->release();
        return true;
    });
}

void HeadlessTransferList::addTransferRow(TransferRecord& record) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        dropEndedLocked();
        record.addRef();
        entries_.insert(entries_.begin(), Entry{&record});
    }
    // A record that ends before this registration leaves without a line; it is dropped
    // with the ended ones.
    record.addObserver(&historyLines_);
}

TransferRecord* HeadlessTransferList::findLocked(const std::function<bool(const TransferRecord&, bool claimed)>& accept,
                                           bool claim) {
    dropEndedLocked();
    for (Entry& entry : entries_) {
        if (!accept(*entry.song, entry.claimed)) continue;
        if (claim) entry.claimed = true;
        entry.song->addRef();
        return entry.song;
    }
    return nullptr;
}

TransferRecord* HeadlessTransferList::findListedTransfer(const std::string& peerUserId, const std::string& fileName,
                                                   std::int64_t size) {
    std::lock_guard<std::mutex> guard(mutex_);
    return findLocked(
        [&](const TransferRecord& song, bool) { return transfer::matchesPushedFile(song, peerUserId, fileName, size); },
        false);
}

TransferRecord* HeadlessTransferList::claimWaitingTransfer(const std::string& peerUserId, const std::string& fileName,
                                                     std::int64_t size) {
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
                                                                                          const std::string&) {
    const std::string folder = downloadFolder_ ? downloadFolder_() : std::string();
    if (folder.empty() || !platform::isDirectory(folder)) return std::nullopt;
    return SaveAsAnswer{platform::joinPath(folder, fileName), false};
}

}  // namespace tdv::app

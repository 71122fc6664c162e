#pragma once
// The transfer list and the download windows without windows (--headless): the list keeps
// the running records for the lookups and writes each terminal event's history line; every
// question gets its cautious answer, since nobody is there to give another: an existing
// file is never overwritten, and a download goes to DloadDir without asking (or not at
// all when that folder is missing).
#include "core/UiInterfaces.h"
#include "transfer/records/TransferRowObserver.h"
#include "transfer/TransferSeams.h"
#include "transfer/records/TransferWindow.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tdv::app {

class HeadlessTransferList final : public transfer::TransferList,
                                   public transfer::RelayedDownloads {
public:
    HeadlessTransferList() = default;
    HeadlessTransferList(const HeadlessTransferList&) = delete;
    HeadlessTransferList& operator=(const HeadlessTransferList&) = delete;

    // --echo-transfers: every status change and end of a listed transfer on standard
    // output, so that a script can follow when each one waited, ran and ended.
    void echoTransfers(bool on) { historyLines_.echo.store(on); }

    bool mainWindowExists() override { return true; }  // nothing to close: the dispatcher keeps running
    void addTransferRow(transfer::TransferRecord& record) override;
    transfer::TransferRef findListedTransfer(const std::string& peerUserId, const std::string& fileName,
                                             std::int64_t size) override;
    bool hasListedTransfers() override;
    // The listed relayed download still waiting for its peer, claimed for the pushed file.
    transfer::TransferRef claimWaitingTransfer(const std::string& peerUserId, const std::string& fileName,
                                               std::int64_t size) override;

private:
    // Runs under the record's lock: it takes no lock of the list, whose lookups take
    // record locks under the list's own.
    class HistoryLines final : public transfer::TransferRowObserver {
    public:
        std::atomic<bool> echo{false};
        const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

    protected:
        void rowChanged(transfer::TransferRecord& song, transfer::RowChange change) override;
    };
    struct Entry {
        transfer::TransferRef song;
        bool claimed = false;
    };

    void dropEndedLocked();
    transfer::TransferRef findLocked(const std::function<bool(const transfer::TransferRecord&, bool claimed)>& accept,
                                     bool claim);

    std::mutex mutex_;
    std::vector<Entry> entries_;  // newest first, guarded by mutex_
    HistoryLines historyLines_;
};

class HeadlessDownloadWindows final : public transfer::DownloadWindows {
public:
    // downloadFolder: the DloadDir setting as it is when a download is asked for.
    explicit HeadlessDownloadWindows(std::function<std::string()> downloadFolder)
        : downloadFolder_(std::move(downloadFolder)) {}

    std::optional<SaveAsAnswer> askSaveAs(const std::string& fileName, const std::string& filter,
                                          const std::string& downloadFolder) override;
    bool askOverwrite(const std::string&, transfer::TransferRecord&) override { return false; }
    void showSelfDownloadNotice(const std::string&) override {}  // the history line says it
    void showDownload(transfer::TransferRecord&) override {}

private:
    std::function<std::string()> downloadFolder_;
};

}  // namespace tdv::app

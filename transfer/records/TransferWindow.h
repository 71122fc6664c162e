#pragma once
// What the download and upload flows need of the windows. The main window and its prompt
// and progress windows (ui/) implement it; tests script it. Calls that only update the
// windows post their work to the window thread and return at once; the prompts are modal
// and block the calling worker thread until the user answers, so a caller holds no lock
// that the window thread takes while it asks.
#include <cstdint>
#include <optional>
#include <string>

#include "transfer/records/TransferRef.h"

namespace tdv::transfer {

// The main window's transfer list.
class TransferList {
public:
    virtual ~TransferList() = default;
    // False once the main window is gone (the dispatcher then ends).
    virtual bool mainWindowExists() = 0;
    // Registers the window's observer on the record and holds it; the row is inserted at
    // the top on the window thread.
    virtual void addTransferRow(TransferRecord& record) = 0;
    // The first listed record whose peer user id and file name are equal and whose size
    // text converts to `size`, held for the caller; empty when none.
    virtual TransferRef findListedTransfer(const std::string& peerUserId, const std::string& fileName,
                                         std::int64_t size) = 0;
    virtual bool hasListedTransfers() = 0;
};

// The prompt and progress windows the download flow opens.
class DownloadWindows {
public:
    virtual ~DownloadWindows() = default;

    struct SaveAsAnswer {
        std::string path;        // the full path chosen
        bool dontAskAgain = false;  // the check box relabelled "Don't ask me again"
    };
    // The save-as dialog with the file name and the filter text for it, opened in
    // `downloadFolder` (empty when that folder does not exist); nullopt on Cancel.
    virtual std::optional<SaveAsAnswer> askSaveAs(const std::string& fileName, const std::string& filter,
                                                  const std::string& downloadFolder) = 0;
    // The overwrite prompt for an existing file at `targetPath`: true for Overwrite or
    // Resume (Resume has set the record's resumeOffset to the existing file's size).
    virtual bool askOverwrite(const std::string& targetPath, TransferRecord& record) = 0;
    // The self-download notice, on a window of its own; does not wait.
    virtual void showSelfDownloadNotice(const std::string& text) = 0;
    // Restores the main window and brings it to the front when it is visible; otherwise
    // opens the download progress window bound to the record. Does not wait.
    virtual void showDownload(TransferRecord& record) = 0;
};

}  // namespace tdv::transfer

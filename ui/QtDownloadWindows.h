#pragma once
// The download flow's prompt and progress windows, one object for the whole run. The
// prompts are asked on the GUI thread while the asking worker blocks on the answer; the
// notice and the progress window are posted and not waited for.
#include "transfer/records/TransferWindow.h"

#include <QString>

namespace tdv::ui {

class QtDownloadWindows final : public transfer::DownloadWindows {
public:
    // Opens in the folder last chosen in this run while it exists, else in the download
    // folder, else in the home folder (never the folder the program was started from).
    std::optional<SaveAsAnswer> askSaveAs(const std::string& fileName, const std::string& filter,
                                          const std::string& downloadFolder) override;
    bool askOverwrite(const std::string& targetPath, transfer::TransferRecord& record) override;
    void showSelfDownloadNotice(const std::string& text) override;
    void showDownload(transfer::TransferRecord& record) override;

private:
    QString lastFolder_;  // GUI thread only
};

QtDownloadWindows& qtDownloadWindows();  // the process-wide instance

}  // namespace tdv::ui

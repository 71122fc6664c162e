#pragma once
// The download flow's prompt and progress windows, one object for the whole run. The
// prompts are asked on the GUI thread while the asking worker blocks on the answer; the
// notice and the progress window are posted and not waited for.
#include "transfer/records/TransferWindow.h"

namespace tdv::ui {

class QtDownloadWindows final : public transfer::DownloadWindows {
public:
    std::optional<SaveAsAnswer> askSaveAs(const std::string& fileName, const std::string& filter) override;
    bool askOverwrite(const std::string& targetPath, transfer::TransferRecord& record) override;
    void showSelfDownloadNotice(const std::string& text) override;
    void showDownload(transfer::TransferRecord& record) override;
};

QtDownloadWindows& qtDownloadWindows();  // the process-wide instance

}  // namespace tdv::ui

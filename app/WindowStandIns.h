#pragma once
// The transfer list and the download prompts until the windows have them: nothing is
// listed, and every prompt is answered with Cancel.
#include "transfer/TransferWindow.h"

namespace tdv::app {

class NoTransferList final : public transfer::TransferList {
public:
    bool mainWindowExists() override { return true; }
    void addTransferRow(transfer::mp3dSong&) override {}
    transfer::mp3dSong* findListedTransfer(const std::string&, const std::string&, std::int64_t) override {
        return nullptr;
    }
    bool hasListedTransfers() override { return false; }
};

class NoDownloadWindows final : public transfer::DownloadWindows {
public:
    std::optional<SaveAsAnswer> askSaveAs(const std::string&, const std::string&) override { return std::nullopt; }
    bool askOverwrite(const std::string&, transfer::mp3dSong&) override { return false; }
    void showSelfDownloadNotice(const std::string&) override {}
    void showDownload(transfer::mp3dSong&) override {}
};

}  // namespace tdv::app

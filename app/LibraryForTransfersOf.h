/*
 * Passes the transfer flows' questions about shared paths, finished downloads, risky names and
 * file filters on to the share library's free functions, arguments unchanged, so that transfer
 * code depends on an interface instead of on the library.
 */
#pragma once
// The share library as the transfer flows see it.
#include "library/MediaKind.h"
#include "library/SharedPaths.h"
#include "transfer/LibraryForTransfers.h"

namespace tdv::app {

class LibraryForTransfersOf final : public transfer::LibraryForTransfers {
public:
    bool isSharedPath(const std::string& path) override { return library::IsSharedPath(path); }
    void shareDownloadedFile(const std::string& fileName, const std::string& folder) override {
        library::ShareDownloadedFile(fileName, folder);
    }
    bool confirmRiskyDownload(const std::string& fileName) override { return library::ConfirmRiskyDownload(fileName); }
    std::string mediaFileFilter(const std::string& fileName) override { return library::MediaFileFilter(fileName); }
};

}  // namespace tdv::app

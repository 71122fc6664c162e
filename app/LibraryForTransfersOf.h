#pragma once
// The share library as the download and upload flows use it. The library is built once
// the settings are loaded; before that nothing is shared and nothing is downloaded.
#include "library/MediaKind.h"
#include "library/ShareLibrary.h"
#include "transfer/LibraryForTransfers.h"

#include <atomic>

namespace tdv::app {

class LibraryForTransfersOf final : public transfer::LibraryForTransfers {
public:
    void attach(library::ShareLibrary& library) { library_.store(&library); }

    bool isSharedPath(const std::string& path) override {
        library::ShareLibrary* l = library_.load();
        return l != nullptr && l->IsSharedPath(path);
    }
    void shareDownloadedFile(const std::string& fileName, const std::string& folder) override {
        if (library::ShareLibrary* l = library_.load()) l->ShareDownloadedFile(fileName, folder);
    }
    bool confirmRiskyDownload(const std::string& fileName) override {
        library::ShareLibrary* l = library_.load();
        return l != nullptr && l->ConfirmRiskyDownload(fileName);
    }
    std::string mediaFileFilter(const std::string& fileName) override { return library::MediaFileFilter(fileName); }

private:
    std::atomic<library::ShareLibrary*> library_{nullptr};
};

}  // namespace tdv::app

#include "library/LibraryRebuild.h"

#include "core/Settings.h"
#include "library/FolderScan.h"
#include "library/ShareBatches.h"
#include "library/ShareLibrary.h"
#include "library/VisitedFolders.h"

#include <vector>

namespace tdv::library {

void RebuildShareLibrary() {
    SharedFileCount() = 0;
    // One published copy: a download may add a folder to the settings' list while this runs.
    const auto settings = core::appSettings().current();
    const std::vector<std::string>& shared = settings->SharedFolders;
    const std::vector<std::string>& allFiles = settings->AllFilesFolders;

    LoadShareCache();
    // Only under the cache lock: a share-folder scan that held it until now keeps its
    // visited folders for its whole length.
    VisitedFolders().clear();
    try {
        for (const std::string& folder : shared)
            if (!folder.empty() && !ScanMediaFolder(folder, VisitedFolders())) RecordEmptyFolder(folder);
    } catch (...) {
        AbandonShareCache();  // never leave the lock held
        throw;
    }
    SaveShareCache();

    for (const std::string& folder : allFiles)
        if (!folder.empty()) ScanAllFilesFolder(folder, VisitedFolders());
}

void ShareOneFolder(const std::string& folder) {
    LoadShareCache();
    try {
        ScanMediaFolder(folder, VisitedFolders());
        UploadShareList(UploadBoth);
    } catch (...) {
        AbandonShareCache();
        throw;
    }
    SaveShareCache();
}

}  // namespace tdv::library

#include "library/ShareLibrary.h"

#include "platform/MemoryRelease.h"

#include <vector>

namespace tdv::library {

ShareLibrary::ShareLibrary(ShareLibraryCollaborators c)
    : settings_(c.settings),
      prompts_(c.prompts),
      isUnfinished_(c.isUnfinished),
      drives_(c.drives),
      batches_(c.values, c.clock, c.isUnfinished),
      cache_(c.settings, batches_, c.drives, std::move(c.cacheFile)) {}

void ShareLibrary::RebuildShareLibrary() {
    // What a rebuild frees on its threads is to go back to the system when it ends.
    platform::keepHeapTopsSmall();
    batches_.setSharedFileCount(0);
    // One published copy: a download may add a folder to the settings' list while this runs.
    const auto settings = settings_.current();
    const std::vector<std::string>& shared = settings->SharedFolders;
    const std::vector<std::string>& allFiles = settings->AllFilesFolders;

    cache_.LoadShareCache();
    // Only under the cache lock: a share-folder scan that held it until now keeps its
    // visited folders for its whole length.
    visited_.clear();
    try {
        for (const std::string& folder : shared)
            if (!folder.empty() && !ScanMediaFolder(folder, visited_)) cache_.RecordEmptyFolder(folder);
    } catch (...) {
        cache_.AbandonShareCache();  // never leave the lock held
        throw;
    }
    cache_.SaveShareCache();

    for (const std::string& folder : allFiles)
        if (!folder.empty()) ScanAllFilesFolder(folder, visited_);
    // What the rebuild's read-ahead and the old library held is free now: the
    // library after a full scan stays as small as after a cached one.
    platform::returnFreedMemory();
}

void ShareLibrary::ShareOneFolder(const std::string& folder) {
    cache_.LoadShareCache();
    try {
        ScanMediaFolder(folder, visited_);
        batches_.UploadShareList(UploadBoth);
    } catch (...) {
        cache_.AbandonShareCache();
        throw;
    }
    cache_.SaveShareCache();
}

}  // namespace tdv::library

#pragma once
// The share library: which files are shared and what the service is told about them.
// One object owns the batches, the share cache with its lock and the visited folders;
// its collaborators are handed in. Any thread may call it: the session and share-folder
// threads rebuild, upload threads ask IsSharedPath, download threads ShareDownloadedFile.
#include "core/SessionValues.h"
#include "core/Settings.h"
#include "core/UiInterfaces.h"
#include "library/LibraryPaths.h"
#include "library/MediaKind.h"
#include "library/Mp3Info.h"
#include "library/ShareCacheStore.h"
#include "library/ShareListBatches.h"
#include "library/VisitedFolders.h"
#include "platform/Clock.h"

#include <cstdint>
#include <string>

namespace tdv::library {

struct ShareLibraryCollaborators {
    core::SettingsStore& settings;  // read through published snapshots
    core::SessionValues& values;    // login state, service host and identity
    platform::Clock& clock;         // time-outs and the stop flag of the service requests
    core::Prompts* prompts;         // null without a UI: a risky download counts as declined
    DriveSource drives;             // unset functions: the platform's drive list
    std::string cacheFile;          // where the share cache lives (shareCacheFileIn)
    UnfinishedFileCheck isUnfinished = {};  // downloads not yet whole; unset: none
};

class ShareLibrary {
public:
    explicit ShareLibrary(ShareLibraryCollaborators collaborators);
    ShareLibrary(const ShareLibrary&) = delete;
    ShareLibrary& operator=(const ShareLibrary&) = delete;

    // SharedFileCount := 0; the library loaded and then VisitedFolders cleared; every shared
    // folder scanned (one that led to nothing recorded as empty); the library saved; every
    // all-files folder scanned. The upload that follows is the caller's.
    void RebuildShareLibrary();
    // The library loaded, the folder scanned, the share list uploaded, the library saved.
    void ShareOneFolder(const std::string& folder);

    // True when the folder holds or led to something shareable. Only while the library is
    // loaded (between LoadShareCache and SaveShareCache). Depth first in listing order
    // (sorted by name), so the share list the service receives is stable.
    bool ScanMediaFolder(const std::string& folder, VisitedFolderList& visited);
    // Shares every file of the tree except excluded types; media files in folders the
    // media scan visited are left to it.
    void ScanAllFilesFolder(const std::string& folder, const VisitedFolderList& visited);

    // True when a peer may be sent the file at this full local path. The path is made
    // canonical first, so ".." cannot climb out of a shared folder.
    bool IsSharedPath(const std::string& path) const;
    // A completed download: a media file is shared at once, and its folder joins the
    // shared folders (in memory; saved with the next settings save).
    void ShareDownloadedFile(const std::string& fileName, const std::string& folder);
    // False when the user declined a risky download.
    bool ConfirmRiskyDownload(const std::string& fileName) const;

    void AddToMp3Batch(const std::string& fileName, const std::string& folder, const Mp3Info& info,
                       std::int64_t fileSize) {
        batches_.AddToMp3Batch(fileName, folder, info, fileSize);
    }
    void AddToOtherBatch(const std::string& fileName, const std::string& folder, std::int64_t fileSize,
                         MediaKind kind) {
        batches_.AddToOtherBatch(fileName, folder, fileSize, kind);
    }
    bool UploadShareList(int mode) { return batches_.UploadShareList(mode); }
    void PostLeechReport(bool leech) { batches_.PostLeechReport(leech); }
    int SharedFileCount() const { return batches_.SharedFileCount(); }

    void LoadShareCache() { cache_.LoadShareCache(); }
    void SaveShareCache() { cache_.SaveShareCache(); }
    void AbandonShareCache() { cache_.AbandonShareCache(); }
    void RecordEmptyFolder(const std::string& folder) { cache_.RecordEmptyFolder(folder); }

    VisitedFolderList& VisitedFolders() { return visited_; }
    ShareListBatches& batches() { return batches_; }
    ShareCacheStore& cache() { return cache_; }

private:
    core::SettingsStore& settings_;
    core::Prompts* const prompts_;
    const UnfinishedFileCheck isUnfinished_;
    const DriveSource drives_;
    ShareListBatches batches_;
    ShareCacheStore cache_;  // reports to batches_: its lock is taken before theirs
    VisitedFolderList visited_;
};

}  // namespace tdv::library

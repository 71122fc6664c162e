#pragma once
// The share library's life during a rebuild: loaded from "tdvCache.dat" under the cache
// lock, consulted and extended by the media scan, written back and discarded.
#include "core/Settings.h"
#include "library/LibraryPaths.h"
#include "library/MediaKind.h"
#include "library/ScanReadAhead.h"
#include "library/ShareCache.h"
#include "library/ShareListBatches.h"
#include "platform/Sync.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tdv::library {

// "tdvCache.dat" in the program folder.
std::string shareCacheFileIn(const std::string& programFolder);

bool IsAtOrUnder(const std::string& path, const std::string& folder);

class ShareIndex;
// Everything that exists only between LoadShareCache and SaveShareCache.
struct LoadedShareCache;

class ShareCacheStore {
public:
    // The settings' LibraryRebuild flag is taken by each load; what the scan reports goes
    // to the batches; the drives are taken at each load; the file lives at cacheFile.
    ShareCacheStore(core::SettingsStore& settings, ShareListBatches& batches, DriveSource drives,
                    std::string cacheFile);
    ~ShareCacheStore();
    ShareCacheStore(const ShareCacheStore&) = delete;
    ShareCacheStore& operator=(const ShareCacheStore&) = delete;

    // Enters the cache lock; afterwards a library exists (perhaps empty). LibraryRebuild set:
    // cleared, the file deleted, the library empty. A foreign or unreadable file is deleted.
    // The lock is held from here to SaveShareCache, on one thread; it keeps two rebuilds apart.
    void LoadShareCache();
    // Writes the file (atomically; deleted when that fails), discards the library, leaves the lock.
    void SaveShareCache();
    // Discards the library without writing and leaves the lock (error paths only).
    void AbandonShareCache();

    // True between LoadShareCache and SaveShareCache (waits while another thread holds the lock).
    bool loaded();
    // The loaded library's records in order, valid only between LoadShareCache and SaveShareCache.
    ShareCache* currentShareCache();

    // True when the scan must not enter the folder: a skipped system folder, or a cached
    // folder whose time is unchanged (its whole subtree has been reported from the library).
    bool CheckFolder(const std::string& folder, std::int32_t time);
    void ReportCachedSubtree(const std::string& folder);
    // `readAhead`: the file's header as read ahead from the listing the scan uses, taken
    // instead of reading it again; null when it was not read.
    void AddMp3(const std::string& fileName, const std::string& folder, std::uint64_t fileSize,
                const Mp3ReadResult* readAhead = nullptr);
    void AddMedia(const std::string& fileName, const std::string& folder, std::uint64_t fileSize, MediaKind kind);
    void RecordEmptyFolder(const std::string& folder);
    // The folder has just been listed with these subfolder names: the records of folders
    // below it that the listing no longer holds are dropped, with everything under them.
    void ForgetRemovedSubfolders(const std::string& folder, const std::vector<std::string>& subfolders);

    // What threads reading ahead of the scan may ask while the scan changes the records:
    // CheckFolder's answer without its effects, and whether the library lists the MP3 with
    // this size (then the scan may not read it), both as the library was when asked for
    // them. The answers hold what they need; they stay valid after the library is saved.
    ScanReadAhead::Questions readAheadQuestions();

    // Helpers of the operations above.
    void RemovePath(ShareCache::Path* record);
    bool FindMp3Anywhere(const std::string& fileName, std::int32_t fileSize);
    bool FindMediaAnywhere(const std::string& fileName, std::int32_t fileSize);

private:
    ShareIndex& records();
    bool isDriveRoot(const std::string& folder) const;
    void markUncacheable(const std::string& folder);
    ShareCache::Path* appendPath(const std::string& folder);
    ShareCache::Path* findOrAppendPath(const std::string& folder);
    bool readMp3(const std::string& folder, const std::string& fileName, std::uint64_t size,
                 const Mp3ReadResult* readAhead, Mp3Info& info);

    core::SettingsStore& settings_;
    ShareListBatches& batches_;
    const DriveSource drives_;
    const std::string cacheFile_;
    platform::RecursiveLock cacheLock_;
    std::unique_ptr<LoadedShareCache> loaded_;  // under cacheLock_
};

}  // namespace tdv::library

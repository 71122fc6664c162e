#pragma once
// The share library's life during a rebuild: loaded from "tdvCache.dat" under
// CacheLock, consulted and extended by the media scan, written back and discarded.
#include "library/LibraryPaths.h"
#include "library/MediaKind.h"
#include "library/ShareCache.h"
#include "platform/Sync.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tdv::library {

// Held from LoadShareCache to SaveShareCache, on one thread; keeps two rebuilds apart.
platform::RecursiveLock& CacheLock();

// The file's path: set by tests; empty means "tdvCache.dat" in the program folder.
void setShareCacheFile(const std::string& path);
std::string shareCacheFile();

// Enters CacheLock; afterwards a library exists (perhaps empty). LibraryRebuild set:
// cleared, the file deleted, the library empty. A foreign or unreadable file is deleted.
void LoadShareCache();
// Writes the file (atomically; deleted when that fails), discards the library, leaves CacheLock.
void SaveShareCache();
// Discards the library without writing and leaves CacheLock (error paths only).
void AbandonShareCache();

// True between LoadShareCache and SaveShareCache.
bool shareLibraryLoaded();
// The loaded library's records in order, valid only between LoadShareCache and SaveShareCache.
ShareCache* currentShareCache();
// The drives as they were when the library was loaded.
const DriveSet& libraryDrives();

// True when the scan must not enter the folder: a skipped system folder, or a cached
// folder whose time is unchanged (its whole subtree has been reported from the library).
bool CheckFolder(const std::string& folder, std::int32_t time);
void ReportCachedSubtree(const std::string& folder);
void AddMp3(const std::string& fileName, const std::string& folder, std::uint64_t fileSize);
void AddMedia(const std::string& fileName, const std::string& folder, std::uint64_t fileSize, MediaKind kind);
void RecordEmptyFolder(const std::string& folder);
// The folder has just been listed with these subfolder names: the records of folders
// below it that the listing no longer holds are dropped, with everything under them.
void ForgetRemovedSubfolders(const std::string& folder, const std::vector<std::string>& subfolders);

// Helpers of the operations above.
void RemovePath(ShareCache::Path* record);
bool FindMp3Anywhere(const std::string& fileName, std::int32_t fileSize);
bool FindMediaAnywhere(const std::string& fileName, std::int32_t fileSize);
bool IsAtOrUnder(const std::string& path, const std::string& folder);

}  // namespace tdv::library

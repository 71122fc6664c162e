#include "library/ShareLibrary.h"

#include "core/Settings.h"
#include "library/Mp3Info.h"
#include "library/ShareBatches.h"
#include "library/ShareIndex.h"
#include "platform/Files.h"

#include <climits>
#include <memory>
#include <mutex>
#include <unordered_set>

namespace tdv::library {

namespace {

// Everything that exists only between LoadShareCache and SaveShareCache.
struct LoadedLibrary {
    explicit LoadedLibrary(ShareCache cache = {}) : records(std::move(cache)) {}
    ShareIndex records;
    DriveSet drives;
    // Folders holding something the file cannot keep (a path or text over 255 bytes,
    // a line end in a text, a size over 32 bits). Every record at or above one of them is
    // saved with a time that never matches, so those folders are read again next time
    // instead of losing what could not be stored.
    std::vector<std::string> uncacheable;
    // The file as it was read: a save that would write the same bytes leaves it alone.
    std::string loadedBytes;
};

std::unique_ptr<LoadedLibrary> loaded;
std::mutex fileMutex;
// Far beyond any real library; a larger file is read as far as this and the rest rebuilt.
constexpr std::uint64_t MaxCacheFileBytes = 1ull << 30;
std::string cacheFileOverride;

const DriveSet emptyDrives;

LoadedLibrary& lib() { return *loaded; }

bool isDriveRoot(const std::string& folder) { return lib().drives.isDriveRoot(folder); }

void markUncacheable(const std::string& folder) {
    auto& list = lib().uncacheable;
    if (list.empty() || list.back() != folder) list.push_back(folder);
}

ShareIndex& records() { return lib().records; }

// Appends a live record of the folder as it is now, with no files.
ShareCache::Path* appendPath(const std::string& folder) {
    ShareCache::Path* p = records().append(folder, folderTimeOf(folder));
    p->live = true;
    return p;
}

// The folder's record, made when missing. Null when the folder cannot have one.
ShareCache::Path* findOrAppendPath(const std::string& folder) {
    if (ShareCache::Path* p = records().first(folder)) return p;
    if (!storableCacheText(folder)) {
        markUncacheable(folder);
        return nullptr;
    }
    return appendPath(folder);
}

// A folder whose record time still matches is reported from the library, not read.
bool sameFolderTime(std::int32_t recorded, std::int32_t now) { return recorded == now && now != UnknownFolderTime; }

// Whether a record stands for files that this rebuild reports: one it made or reported,
// or one read from the file whose folder is unchanged, so the scan reports it when it
// gets there. A record of a folder that is gone, or that changed and is read again,
// stands for nothing: a song moved from there is recorded in its new place.
bool countsForDuplicates(ShareCache::Path& p) {
    if (p.live) return true;
    if (!p.unchangedOnDisk) p.unchangedOnDisk = sameFolderTime(p.folderTime, folderTimeOf(p.folder));
    return *p.unchangedOnDisk;
}

bool fitsCache(std::uint64_t size) { return size <= static_cast<std::uint64_t>(INT32_MAX); }

std::int32_t cacheSize(std::uint64_t size) {
    return fitsCache(size) ? static_cast<std::int32_t>(size) : -1;  // -1 never equals a real size
}

bool storableMp3(const std::string& fileName, const Mp3Info& info) {
    for (const std::string* t : {&fileName, &info.title, &info.artist, &info.album, &info.comment, &info.year})
        if (!storableCacheText(*t)) return false;
    return true;
}

Mp3Info infoOf(const ShareCache::MP3& m) {
    Mp3Info info;
    info.frequency = m.frequency;
    info.bitrate = m.bitrate;
    info.genre = m.genre;
    info.title = m.title;
    info.artist = m.artist;
    info.album = m.album;
    info.comment = m.comment;
    info.year = m.year;
    return info;
}

// Everything but the size, which is part of the duplicate key and changes in the index.
void setValues(ShareCache::MP3& m, const Mp3Info& info) {
    m.title = info.title;
    m.artist = info.artist;
    m.album = info.album;
    m.comment = info.comment;
    m.year = info.year;
    m.frequency = info.frequency;
    m.bitrate = info.bitrate;
    m.genre = info.genre;
}

}  // namespace

platform::RecursiveLock& CacheLock() {
    static platform::RecursiveLock lock;
    return lock;
}

void setShareCacheFile(const std::string& path) {
    std::lock_guard<std::mutex> g(fileMutex);
    cacheFileOverride = path;
}

std::string shareCacheFile() {
    {
        std::lock_guard<std::mutex> g(fileMutex);
        if (!cacheFileOverride.empty()) return cacheFileOverride;
    }
    return platform::joinPath(core::appSettings().environment().programFolder, ShareCacheFileName);
}

bool shareLibraryLoaded() { return loaded != nullptr; }
ShareCache* currentShareCache() { return loaded ? &loaded->records.cache() : nullptr; }
const DriveSet& libraryDrives() { return loaded ? loaded->drives : emptyDrives; }

void LoadShareCache() {
    CacheLock().lock();
    loaded = std::make_unique<LoadedLibrary>();
    loaded->drives = currentDriveSet();
    const std::string path = shareCacheFile();
    // Under the lock no save of ours runs: any temp file of one is left from a crash.
    platform::removeAtomicWriteLeftovers(path);

    if (core::appSettings().LibraryRebuild.exchange(false)) {
        platform::removeFile(path);
        return;
    }
    // A FIFO or device at the path is no cache (and opening it must not hang the rebuild).
    std::optional<std::string> bytes = platform::readRegularFile(path, MaxCacheFileBytes);
    std::optional<ShareCache> cache = bytes ? ShareCache::deserialize(*bytes) : std::nullopt;
    if (!cache) {
        platform::removeFile(path);
        return;
    }
    DriveSet drives = std::move(loaded->drives);
    loaded = std::make_unique<LoadedLibrary>(std::move(*cache));
    loaded->drives = std::move(drives);
    loaded->loadedBytes = std::move(*bytes);
}

void SaveShareCache() {
    if (loaded) {
        LoadedLibrary& l = *loaded;
        for (const std::string& u : l.uncacheable)
            for (ShareCache::Path* p : l.records.atOrAbove(u)) p->folderTime = UnknownFolderTime;
        const std::string path = shareCacheFile();
        const std::string bytes = l.records.cache().serialize();
        if (bytes != l.loadedBytes && !platform::writeFileAtomic(path, bytes)) platform::removeFile(path);
    }
    loaded.reset();
    CacheLock().unlock();
}

void AbandonShareCache() {
    loaded.reset();
    CacheLock().unlock();
}

bool IsAtOrUnder(const std::string& path, const std::string& folder) { return isAtOrUnder(path, folder); }

void RemovePath(ShareCache::Path* record) { records().remove(record); }

bool FindMp3Anywhere(const std::string& fileName, std::int32_t fileSize) {
    return records().anyMp3Holder(fileName, fileSize, countsForDuplicates);
}

bool FindMediaAnywhere(const std::string& fileName, std::int32_t fileSize) {
    return records().anyMediaHolder(fileName, fileSize, countsForDuplicates);
}

bool CheckFolder(const std::string& folder, std::int32_t time) {
    if (isDriveRoot(folder)) return false;
    if (lib().drives.isSkippedSystemFolder(folder)) return true;
    ShareCache::Path* record = records().first(folder);
    if (!record) return false;
    if (sameFolderTime(record->folderTime, time)) {
        ReportCachedSubtree(record->folder);
        return true;
    }
    RemovePath(record);
    return false;
}

void ForgetRemovedSubfolders(const std::string& folder, const std::vector<std::string>& subfolders) {
    records().removeBelowExcept(folder, std::unordered_set<std::string>(subfolders.begin(), subfolders.end()));
}

void ReportCachedSubtree(const std::string& folder) {
    for (ShareCache::Path* p : records().atOrUnder(folder)) {
        p->live = true;
        for (const auto& m : p->mp3s) AddToMp3Batch(m->fileName, p->folder, infoOf(*m), m->fileSize);
        for (const auto& m : p->media)
            if (m->fileSize >= static_cast<std::int32_t>(MinMediaSize))
                AddToOtherBatch(m->fileName, p->folder, m->fileSize, m->kind);
    }
}

void AddMp3(const std::string& fileName, const std::string& folder, std::uint64_t fileSize) {
    const std::int32_t size = cacheSize(fileSize);
    if (FindMp3Anywhere(fileName, size)) return;
    ShareCache::Path* record = nullptr;
    const std::string fullPath = platform::joinPath(folder, fileName);
    if (!isDriveRoot(folder)) {
        record = findOrAppendPath(folder);
        if (ShareCache::MP3* known = record ? records().findMp3(*record, fileName) : nullptr) {
            if (known->fileSize == size) return;
            Mp3Info info;
            if (!ReadMp3Info(fullPath, fileSize, false, info)) {
                records().removeMp3(*record, known);
                return;
            }
            const std::string recordedName = known->fileName;
            if (fitsCache(fileSize) && storableMp3(recordedName, info)) {
                setValues(*known, info);
                records().setMp3Size(*record, *known, size);
            } else {
                records().removeMp3(*record, known);
                markUncacheable(folder);
            }
            AddToMp3Batch(recordedName, folder, info, static_cast<std::int64_t>(fileSize));
            return;
        }
    }
    Mp3Info info;
    if (!ReadMp3Info(fullPath, fileSize, false, info)) return;
    AddToMp3Batch(fileName, folder, info, static_cast<std::int64_t>(fileSize));
    if (!record) return;  // a drive root, or a folder the file cannot hold
    if (!fitsCache(fileSize) || !storableMp3(fileName, info)) {
        markUncacheable(folder);
        return;
    }
    auto m = std::make_unique<ShareCache::MP3>();
    m->fileName = fileName;
    m->fileSize = size;
    setValues(*m, info);
    records().addMp3(*record, std::move(m));
}

void AddMedia(const std::string& fileName, const std::string& folder, std::uint64_t fileSize, MediaKind kind) {
    if (fileSize < MinMediaSize) return;
    const std::int32_t size = cacheSize(fileSize);
    if (FindMediaAnywhere(fileName, size)) return;
    ShareCache::Path* record = isDriveRoot(folder) ? nullptr : findOrAppendPath(folder);
    if (ShareCache::Media* known = record ? records().findMedia(*record, fileName) : nullptr) {
        if (known->fileSize == size) return;
        const std::string recordedName = known->fileName;
        if (fitsCache(fileSize)) {
            records().setMediaSize(*record, *known, size);
            known->kind = kind;
        } else {
            records().removeMedia(*record, known);
            markUncacheable(folder);
        }
        AddToOtherBatch(recordedName, folder, static_cast<std::int64_t>(fileSize), kind);
        return;
    }
    AddToOtherBatch(fileName, folder, static_cast<std::int64_t>(fileSize), kind);
    if (!record) return;
    if (!fitsCache(fileSize) || !storableCacheText(fileName)) {
        markUncacheable(folder);
        return;
    }
    auto m = std::make_unique<ShareCache::Media>();
    m->fileName = fileName;
    m->kind = kind;
    m->fileSize = size;
    records().addMedia(*record, std::move(m));
}

void RecordEmptyFolder(const std::string& folder) {
    if (isDriveRoot(folder)) return;
    records().removeAtOrUnder(folder);
    if (!storableCacheText(folder)) return;  // read again next time, which finds it empty again
    appendPath(folder);
}

}  // namespace tdv::library

#include "library/ShareCacheStore.h"

#include "library/Mp3Info.h"
#include "library/LibrarySnapshot.h"
#include "library/ShareIndex.h"
#include "platform/Files.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <span>
#include <system_error>
#include <thread>

namespace tdv::library {

struct LoadedShareCache {
    explicit LoadedShareCache(ShareCache cache = {}) : records(std::move(cache)) {}
    ShareIndex records;
    DriveSet drives;
    // Folders holding something the file cannot keep (a path or text over 255 bytes,
    // a line end in a text, a size over 32 bits). Every record at or above one of them is
    // saved with a time that never matches, so those folders are read again next time
    // instead of losing what could not be stored.
    std::vector<std::string> uncacheable;
    // Whether the file holds exactly what writing the records as loaded gives: then a
    // save that changed nothing leaves it alone.
    bool fileAsWritten = false;
    // What the reading threads ask about, taken from the records as loaded: good for as
    // long as nothing changed them.
    std::shared_ptr<const LibrarySnapshot> asLoaded;
};

namespace {

// Far beyond any real library; a larger file is read as far as this and the rest rebuilt.
constexpr std::uint64_t MaxCacheFileBytes = 1ull << 30;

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

// Runs `work` on a thread of its own, or here and now when no thread can be had (the
// thread returned is then empty); the caller joins it.
template <class Work>
std::thread startBeside(const Work& work) {
    try {
        return std::thread(work);
    } catch (const std::system_error&) {
        work();
        return {};
    }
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

// The tag values, which the reader's result and the cache's record share; not the size,
// which is part of the duplicate key and changes in the index.
void copyTagValues(const Mp3Info& from, ShareCache::MP3& to) { static_cast<Mp3Info&>(to) = from; }

}  // namespace

std::string shareCacheFileIn(const std::string& programFolder) {
    return platform::joinPath(programFolder, ShareCacheFileName);
}

bool IsAtOrUnder(const std::string& path, const std::string& folder) { return isAtOrUnder(path, folder); }

ShareCacheStore::ShareCacheStore(core::SettingsStore& settings, ShareListBatches& batches, DriveSource drives,
                                 std::string cacheFile)
    : settings_(settings), batches_(batches), drives_(std::move(drives)), cacheFile_(std::move(cacheFile)) {}

ShareCacheStore::~ShareCacheStore() = default;

ShareIndex& ShareCacheStore::records() { return loaded_->records; }

bool ShareCacheStore::isDriveRoot(const std::string& folder) const { return loaded_->drives.isDriveRoot(folder); }

void ShareCacheStore::markUncacheable(const std::string& folder) {
    auto& list = loaded_->uncacheable;
    if (list.empty() || list.back() != folder) list.push_back(folder);
}

// Appends a live record of the folder as it is now, with no files.
ShareCache::Path* ShareCacheStore::appendPath(const std::string& folder) {
    ShareCache::Path* p = records().append(folder, folderTimeOf(folder), true);
    p->live = true;
    return p;
}

// The folder's record, made when missing. Null when the folder cannot have one.
ShareCache::Path* ShareCacheStore::findOrAppendPath(const std::string& folder) {
    if (ShareCache::Path* p = records().first(folder)) return p;
    if (!storableCacheText(folder)) {
        markUncacheable(folder);
        return nullptr;
    }
    return appendPath(folder);
}

bool ShareCacheStore::loaded() {
    platform::LockGuard g(cacheLock_);
    return loaded_ != nullptr;
}

ShareCache* ShareCacheStore::currentShareCache() {
    platform::LockGuard g(cacheLock_);
    return loaded_ ? &loaded_->records.cache() : nullptr;
}

void ShareCacheStore::LoadShareCache() {
    cacheLock_.lock();
    loaded_ = std::make_unique<LoadedShareCache>();
    loaded_->drives = driveSetFrom(drives_);
    const std::string& path = cacheFile_;
    // Under the lock no save of ours runs: any temp file of one is left from a crash.
    platform::removeAtomicWriteLeftovers(path);

    if (settings_.LibraryRebuild.exchange(false)) {
        platform::removeFile(path);
        return;
    }
    // A FIFO or device at the path is no cache (and opening it must not hang the rebuild).
    std::optional<std::string> bytes = platform::readRegularFile(path, MaxCacheFileBytes);
    bool asWritten = false;
    std::optional<ShareCache> cache = bytes ? ShareCache::deserialize(*bytes, &asWritten) : std::nullopt;
    bytes.reset();
    if (!cache) {
        platform::removeFile(path);
        return;
    }
    DriveSet drives = std::move(loaded_->drives);
    // The snapshot for the reading threads is taken on a thread of its own while the
    // records are indexed: both only read the records (the index writes a field of its
    // own in each), and moving the list into the index leaves the records where they are.
    const std::span<const std::unique_ptr<ShareCache::Path>> records(cache->paths);
    std::shared_ptr<const LibrarySnapshot> known;
    auto takeSnapshot = [&] {
        try {
            known = std::make_shared<const LibrarySnapshot>(records);
        } catch (const std::bad_alloc&) {
            // None: the scan takes its own when it starts.
        }
    };
    std::thread snapshotTaker;
    if (!records.empty()) snapshotTaker = startBeside(takeSnapshot);
    try {
        loaded_ = std::make_unique<LoadedShareCache>(std::move(*cache));
    } catch (...) {
        if (snapshotTaker.joinable()) snapshotTaker.join();
        throw;
    }
    if (snapshotTaker.joinable()) snapshotTaker.join();
    loaded_->drives = std::move(drives);
    loaded_->fileAsWritten = asWritten;
    loaded_->asLoaded = std::move(known);
}

void ShareCacheStore::SaveShareCache() {
    if (loaded_) {
        LoadedShareCache& l = *loaded_;
        for (const std::string& u : l.uncacheable)
            for (ShareCache::Path* p : l.records.atOrAbove(u)) p->folderTime = UnknownFolderTime;
        const bool unchanged = l.fileAsWritten && !l.records.changed() && l.uncacheable.empty();
        if (!unchanged) {
            const std::string bytes = l.records.cache().serialize();
            auto write = [&] {
                if (!platform::writeFileAtomic(cacheFile_, bytes)) platform::removeFile(cacheFile_);
            };
            // The file goes to the disk while the records are freed: both take a while for
            // a large library, and neither needs the other.
            std::thread writer = startBeside(write);
            loaded_.reset();
            if (writer.joinable()) writer.join();
        }
    }
    loaded_.reset();
    cacheLock_.unlock();
}

void ShareCacheStore::AbandonShareCache() {
    loaded_.reset();
    cacheLock_.unlock();
}

void ShareCacheStore::RemovePath(ShareCache::Path* record) { records().remove(record); }

bool ShareCacheStore::FindMp3Anywhere(const std::string& fileName, std::int32_t fileSize) {
    return records().anyMp3Holder(fileName, fileSize, countsForDuplicates);
}

bool ShareCacheStore::FindMediaAnywhere(const std::string& fileName, std::int32_t fileSize) {
    return records().anyMediaHolder(fileName, fileSize, countsForDuplicates);
}

bool ShareCacheStore::CheckFolder(const std::string& folder, std::int32_t time) {
    if (isDriveRoot(folder)) return false;
    if (loaded_->drives.isSkippedSystemFolder(folder)) return true;
    ShareCache::Path* record = records().first(folder);
    if (!record) return false;
    if (sameFolderTime(record->folderTime, time)) {
        ReportCachedSubtree(record->folder);
        return true;
    }
    RemovePath(record);
    return false;
}

void ShareCacheStore::ForgetRemovedSubfolders(const std::string& folder, const std::vector<std::string>& subfolders) {
    if (std::is_sorted(subfolders.begin(), subfolders.end())) {
        records().removeBelowExcept(folder, subfolders);
        return;
    }
    std::vector<std::string> sorted = subfolders;
    std::sort(sorted.begin(), sorted.end());
    records().removeBelowExcept(folder, sorted);
}

void ShareCacheStore::ReportCachedSubtree(const std::string& folder) {
    for (ShareCache::Path* p : records().atOrUnder(folder)) {
        p->live = true;
        for (const auto& m : p->mp3s) batches_.AddToMp3Batch(m->fileName, p->folder, *m, m->fileSize);
        for (const auto& m : p->media)
            if (m->fileSize >= static_cast<std::int32_t>(MinMediaSize))
                batches_.AddToOtherBatch(m->fileName, p->folder, m->fileSize, m->kind);
    }
}

ScanReadAhead::Questions ShareCacheStore::readAheadQuestions() {
    LoadedShareCache& l = *loaded_;
    // An empty library (the full rebuild) has nothing to copy.
    auto known = l.asLoaded && !l.records.changed() ? l.asLoaded
                                                      : std::make_shared<const LibrarySnapshot>(l.records.cache());
    auto drives = std::make_shared<const DriveSet>(l.drives);
    auto skipsFolder = [known, drives](const std::string& folder, std::int32_t time) {
        if (drives->isDriveRoot(folder)) return false;
        if (drives->isSkippedSystemFolder(folder)) return true;
        const std::optional<std::int32_t> recorded = known->folderTime(folder);
        return recorded && sameFolderTime(*recorded, time);
    };
    // Whatever AddMp3 takes from the library without reading is listed there.
    auto knowsMp3 = [known](const std::string&, const std::string& fileName, std::uint64_t size) {
        return known->listsMp3(fileName, cacheSize(size));
    };
    return {skipsFolder, knowsMp3};
}

bool ShareCacheStore::readMp3(const std::string& folder, const std::string& fileName, std::uint64_t size,
                              const Mp3ReadResult* readAhead, Mp3Info& info) {
    if (readAhead) {
        writeRefusalText(readAhead->refusalText);
        info = readAhead->info;
        return readAhead->accepted;
    }
    return ReadMp3Info(platform::joinPath(folder, fileName), size, false, info);
}

void ShareCacheStore::AddMp3(const std::string& fileName, const std::string& folder, std::uint64_t fileSize,
                             const Mp3ReadResult* readAhead) {
    const std::int32_t size = cacheSize(fileSize);
    if (FindMp3Anywhere(fileName, size)) return;
    ShareCache::Path* record = nullptr;
    if (!isDriveRoot(folder)) {
        record = findOrAppendPath(folder);
        // A record made by this scan cannot hold the name yet: the listing holds it once.
        if (ShareCache::MP3* known = record && !record->madeByThisScan ? records().findMp3(*record, fileName) : nullptr) {
            if (known->fileSize == size) return;
            Mp3Info info;
            if (!readMp3(folder, fileName, fileSize, readAhead, info)) {
                records().removeMp3(*record, known);
                return;
            }
            const std::string recordedName = known->fileName;
            if (fitsCache(fileSize) && storableMp3(recordedName, info)) {
                copyTagValues(info, *known);
                records().setMp3Size(*record, *known, size);
            } else {
                records().removeMp3(*record, known);
                markUncacheable(folder);
            }
            batches_.AddToMp3Batch(recordedName, folder, info, static_cast<std::int64_t>(fileSize));
            return;
        }
    }
    Mp3Info info;
    if (!readMp3(folder, fileName, fileSize, readAhead, info)) return;
    batches_.AddToMp3Batch(fileName, folder, info, static_cast<std::int64_t>(fileSize));
    if (!record) return;  // a drive root, or a folder the file cannot hold
    if (!fitsCache(fileSize) || !storableMp3(fileName, info)) {
        markUncacheable(folder);
        return;
    }
    auto m = std::make_unique<ShareCache::MP3>();
    m->fileName = fileName;
    m->fileSize = size;
    static_cast<Mp3Info&>(*m) = std::move(info);  // reported already: the record keeps it
    records().addMp3(*record, std::move(m));
}

void ShareCacheStore::AddMedia(const std::string& fileName, const std::string& folder, std::uint64_t fileSize,
                               MediaKind kind) {
    if (fileSize < MinMediaSize) return;
    const std::int32_t size = cacheSize(fileSize);
    if (FindMediaAnywhere(fileName, size)) return;
    ShareCache::Path* record = isDriveRoot(folder) ? nullptr : findOrAppendPath(folder);
    if (ShareCache::Media* known = record && !record->madeByThisScan ? records().findMedia(*record, fileName) : nullptr) {
        if (known->fileSize == size) return;
        const std::string recordedName = known->fileName;
        if (fitsCache(fileSize)) {
            records().setMediaSize(*record, *known, size);
            known->kind = kind;
        } else {
            records().removeMedia(*record, known);
            markUncacheable(folder);
        }
        batches_.AddToOtherBatch(recordedName, folder, static_cast<std::int64_t>(fileSize), kind);
        return;
    }
    batches_.AddToOtherBatch(fileName, folder, static_cast<std::int64_t>(fileSize), kind);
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

void ShareCacheStore::RecordEmptyFolder(const std::string& folder) {
    if (isDriveRoot(folder)) return;
    records().removeAtOrUnder(folder);
    if (!storableCacheText(folder)) return;  // read again next time, which finds it empty again
    appendPath(folder);
}

}  // namespace tdv::library

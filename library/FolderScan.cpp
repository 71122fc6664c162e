// The two folder scans: media folders through the share cache, all-files folders
// without it. Both go depth first in listing order (sorted by name).
#include "library/ShareLibrary.h"

#include "platform/FolderIdentity.h"
#include "platform/Files.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace tdv::library {

namespace {

// The folders of the current descent, by identity: a symbolic link that leads back
// into one of them would make the scan go round for ever.
class DescentChain {
public:
    // False when the folder is one the descent is already inside.
    bool enter(const std::string& folder) { return enter(platform::folderIdentity(folder)); }
    bool enter(const platform::FileStatus& folder) {
        if (!folder.exists) return enter(std::optional<platform::FolderIdentity>());
        return enter(platform::FolderIdentity{folder.device, folder.inode});
    }
    bool enter(const std::optional<platform::FolderIdentity>& id) {
        if (id && std::find(chain_.begin(), chain_.end(), id) != chain_.end()) return false;
        chain_.push_back(id);
        return true;
    }
    void leave() { chain_.pop_back(); }

private:
    std::vector<std::optional<platform::FolderIdentity>> chain_;
};

struct MediaScanContext {
    ShareCacheStore& cache;
    VisitedFolderList& visited;
    MediaFlagSet flags;
    ScanReadAhead& readAhead;
    DescentChain chain;
};

bool scanMedia(const std::string& folder, MediaScanContext& ctx) {
    if (!ctx.visited.add(folder)) return true;
    // One look at the folder gives both its time and which folder it is.
    const platform::FileStatus status = platform::fileStatus(withoutTrailingSlash(folder));
    if (ctx.cache.CheckFolder(folder, folderTimeOf(status))) return true;
    if (!ctx.chain.enter(status)) return true;
    // The folder as read ahead, while it is still the folder's; otherwise the folder itself.
    std::optional<FolderRead> read = ctx.readAhead.take(folder, status);
    if (!read) {
        std::optional<std::vector<platform::DirEntry>> entries = listMediaFolder(folder, ctx.flags);
        if (!entries) {
            ctx.chain.leave();
            ctx.cache.RecordEmptyFolder(folder);
            return false;
        }
        read.emplace();
        read->entries = std::move(*entries);
        std::vector<std::string> below;
        for (const platform::DirEntry& e : read->entries)
            if (e.isDirectory) below.push_back(platform::joinPath(folder, e.name));
        ctx.readAhead.scanListed(folder, below);
    }
    const std::vector<platform::DirEntry>& entries = read->entries;
    std::vector<std::string> subfolders;
    for (const platform::DirEntry& e : entries)
        if (e.isDirectory) subfolders.push_back(e.name);
    ctx.cache.ForgetRemovedSubfolders(folder, subfolders);
    bool found = false;
    std::size_t readCursor = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const platform::DirEntry& e = entries[i];
        if (e.isDirectory) {
            if (scanMedia(platform::joinPath(folder, e.name), ctx)) found = true;
            continue;
        }
        if (!e.isFile) continue;  // a FIFO, device or socket: nothing a peer could be sent
        std::optional<MediaKind> kind = ClassifyMedia(e.name, ctx.flags);
        if (!kind) continue;
        if (*kind == MediaKind::M)
            ctx.cache.AddMp3(e.name, folder, e.size, read->mp3At(i, readCursor));
        else
            ctx.cache.AddMedia(e.name, folder, e.size, *kind);
        found = true;  // shared or not, the folder holds media
    }
    ctx.chain.leave();
    ctx.readAhead.giveBack(std::move(*read));
    if (!found) ctx.cache.RecordEmptyFolder(folder);
    return found;
}

struct AllFilesContext {
    ShareListBatches& batches;
    const VisitedFolderList& visited;
    DriveSet drives;
    MediaFlagSet flags;
    std::vector<std::string> excludedTypes;
    DescentChain chain;
};

void scanAll(const std::string& folder, AllFilesContext& ctx) {
    if (!ctx.chain.enter(folder)) return;
    // Media files here are the media scan's when it visited the folder.
    const bool visited = ctx.visited.contains(folder);
    auto shared = [&](std::string_view name) {
        return ClassifyMedia(name, ctx.flags) ? !visited : !IsExcludedType(name, ctx.excludedTypes);
    };
    std::optional<std::vector<platform::DirEntry>> entries = platform::listDirectory(folder, shared);
    if (!entries) {
        ctx.chain.leave();
        return;
    }
    for (const platform::DirEntry& e : *entries) {
        if (e.isDirectory) {
            std::string sub = platform::joinPath(folder, e.name);
            if (!ctx.drives.isExcludedMount(sub)) scanAll(sub, ctx);
            continue;
        }
        if (!e.isFile || !shared(e.name)) continue;
        const auto size = static_cast<std::int64_t>(e.size);
        std::optional<MediaKind> kind = ClassifyMedia(e.name, ctx.flags);
        if (kind) {
            if (*kind == MediaKind::M) {
                Mp3Info info;
                if (ReadMp3Info(platform::joinPath(folder, e.name), e.size, false, info))
                    ctx.batches.AddToMp3Batch(e.name, folder, info, size);
            } else {
                ctx.batches.AddToOtherBatch(e.name, folder, size, *kind);
            }
        } else {
            ctx.batches.AddToOtherBatch(e.name, folder, size, MediaKind::A);
        }
    }
    ctx.chain.leave();
}

}  // namespace

bool ShareLibrary::ScanMediaFolder(const std::string& folder, VisitedFolderList& visited) {
    if (folder.empty() || !cache_.loaded()) return false;
    // The listings and MP3s read on a few threads a little ahead of the scan, which decides.
    ScanReadAhead::Questions ask = cache_.readAheadQuestions();
    // The threads keep off folders that earlier scans entered, as the list stood when this
    // one began: a copy they share without a lock, while the scan adds to the list itself.
    // What this scan enters it decides on its own.
    const std::vector<std::string> enteredBefore = visited.folders();
    auto entered = std::make_shared<const std::unordered_set<std::string>>(enteredBefore.begin(), enteredBefore.end());
    ask.skipsFolder = [entered, cacheSkips = std::move(ask.skipsFolder)](const std::string& f, std::int32_t time) {
        return (!entered->empty() && entered->count(f) > 0) || cacheSkips(f, time);
    };
    const MediaFlagSet flags = settings_.current()->MediaFlags;
    ScanReadAhead reads(folder, flags, ask, ScanReadAhead::defaultThreads());
    MediaScanContext ctx{cache_, visited, flags, reads, {}};
    return scanMedia(folder, ctx);
}

void ShareLibrary::ScanAllFilesFolder(const std::string& folder, const VisitedFolderList& visited) {
    if (folder.empty()) return;
    const auto settings = settings_.current();
    AllFilesContext ctx{batches_,
                        visited,
                        driveSetFrom(drives_),
                        settings->MediaFlags,
                        settings->ExcludedTypes,
                        {}};
    if (ctx.drives.isExcludedMount(folder)) return;
    scanAll(folder, ctx);
}

}  // namespace tdv::library

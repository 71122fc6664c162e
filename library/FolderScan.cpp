#include "library/FolderScan.h"

#include "core/Settings.h"
#include "library/LibraryPaths.h"
#include "library/MediaKind.h"
#include "library/Mp3Info.h"
#include "library/ShareBatches.h"
#include "library/ShareLibrary.h"
#include "platform/FolderIdentity.h"
#include "platform/Files.h"

#include <algorithm>
#include <optional>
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

bool scanMedia(const std::string& folder, VisitedFolderList& visited, DescentChain& chain,
               const MediaFlagSet& flags) {
    if (!visited.add(folder)) return true;
    // One look at the folder gives both its time and which folder it is.
    const platform::FileStatus status = platform::fileStatus(withoutTrailingSlash(folder));
    if (CheckFolder(folder, folderTimeOf(status))) return true;
    if (!chain.enter(status)) return true;
    // Only media files are asked for their size.
    std::optional<std::vector<platform::DirEntry>> entries =
        platform::listDirectory(folder, [&](std::string_view name) { return ClassifyMedia(name, flags).has_value(); });
    if (!entries) {
        chain.leave();
        RecordEmptyFolder(folder);
        return false;
    }
    std::vector<std::string> subfolders;
    for (const platform::DirEntry& e : *entries)
        if (e.isDirectory) subfolders.push_back(e.name);
    ForgetRemovedSubfolders(folder, subfolders);
    bool found = false;
    for (const platform::DirEntry& e : *entries) {
        if (e.isDirectory) {
            if (scanMedia(platform::joinPath(folder, e.name), visited, chain, flags)) found = true;
            continue;
        }
        if (!e.isFile) continue;  // a FIFO, device or socket: nothing a peer could be sent
        std::optional<MediaKind> kind = ClassifyMedia(e.name, flags);
        if (!kind) continue;
        if (*kind == MediaKind::M)
            AddMp3(e.name, folder, e.size);
        else
            AddMedia(e.name, folder, e.size, *kind);
        found = true;  // shared or not, the folder holds media
    }
    chain.leave();
    if (!found) RecordEmptyFolder(folder);
    return found;
}

struct AllFilesContext {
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
                    AddToMp3Batch(e.name, folder, info, size);
            } else {
                AddToOtherBatch(e.name, folder, size, *kind);
            }
        } else {
            AddToOtherBatch(e.name, folder, size, MediaKind::A);
        }
    }
    ctx.chain.leave();
}

}  // namespace

bool ScanMediaFolder(const std::string& folder, VisitedFolderList& visited) {
    if (!shareLibraryLoaded() || folder.empty()) return false;
    DescentChain chain;
    return scanMedia(folder, visited, chain, core::appSettings().current()->MediaFlags);
}

void ScanAllFilesFolder(const std::string& folder, const VisitedFolderList& visited) {
    if (folder.empty()) return;
    const auto settings = core::appSettings().current();
    AllFilesContext ctx{visited, currentDriveSet(), settings->MediaFlags, settings->ExcludedTypes, {}};
    if (ctx.drives.isExcludedMount(folder)) return;
    scanAll(folder, ctx);
}

}  // namespace tdv::library

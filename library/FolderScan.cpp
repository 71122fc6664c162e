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
    bool enter(const std::string& folder) {
        std::optional<platform::FolderIdentity> id = platform::folderIdentity(folder);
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
    if (CheckFolder(folder, folderTimeOf(folder))) return true;
    if (!chain.enter(folder)) return true;
    std::optional<std::vector<platform::DirEntry>> entries = platform::listDirectory(folder);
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
    std::optional<std::vector<platform::DirEntry>> entries = platform::listDirectory(folder);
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
        const auto size = static_cast<std::int64_t>(e.size);
        std::optional<MediaKind> kind = ClassifyMedia(e.name, ctx.flags);
        if (kind) {
            if (ctx.visited.contains(folder)) continue;  // the media scan has shared it
            if (*kind == MediaKind::M) {
                Mp3Info info;
                if (ReadMp3Info(platform::joinPath(folder, e.name), false, info))
                    AddToMp3Batch(e.name, folder, info, size);
            } else {
                AddToOtherBatch(e.name, folder, size, *kind);
            }
        } else if (!IsExcludedType(e.name, ctx.excludedTypes)) {
            AddToOtherBatch(e.name, folder, size, MediaKind::A);
        }
    }
    ctx.chain.leave();
}

}  // namespace

bool ScanMediaFolder(const std::string& folder, VisitedFolderList& visited) {
    if (!shareLibraryLoaded() || folder.empty()) return false;
    DescentChain chain;
    return scanMedia(folder, visited, chain, core::appSettings().MediaFlags);
}

void ScanAllFilesFolder(const std::string& folder, const VisitedFolderList& visited) {
    if (folder.empty()) return;
    const core::SettingsStore& settings = core::appSettings();
    AllFilesContext ctx{visited, currentDriveSet(), settings.MediaFlags, settings.ExcludedTypes, {}};
    if (ctx.drives.isExcludedMount(folder)) return;
    scanAll(folder, ctx);
}

}  // namespace tdv::library

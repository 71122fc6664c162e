#include "library/SharedPaths.h"

#include "core/Settings.h"
#include "library/LibraryPaths.h"
#include "library/MediaKind.h"
#include "library/Mp3Info.h"
#include "library/ShareBatches.h"
#include "platform/Files.h"

#include <optional>

namespace tdv::library {

namespace {

// The first non-empty folder of the list that holds `path` strictly below it.
std::optional<std::string> firstHolder(const std::string& path, const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        std::optional<std::string> canon = canonicalPath(folder);
        if (!canon) continue;
        if (path.size() > canon->size() && isAtOrUnder(path, *canon)) return canon;
    }
    return std::nullopt;
}

}  // namespace

bool IsSharedPath(const std::string& requested) {
    std::optional<std::string> path = canonicalPath(requested);
    if (!path) return false;
    const auto settings = core::appSettings().current();
    if (firstHolder(*path, settings->SharedFolders) && ClassifyMedia(*path, settings->MediaFlags)) return true;
    if (firstHolder(*path, settings->AllFilesFolders)) return !IsExcludedType(*path, settings->ExcludedTypes);
    return false;
}

void ShareDownloadedFile(const std::string& fileName, const std::string& folder) {
    std::optional<MediaKind> kind = ClassifyMedia(fileName);
    if (!kind) return;
    // Published whole, so a rebuild or an upload reading the shares never sees half of it.
    core::appSettings().update([&](core::SettingsStore& settings) {
        if (settings.settings.UloadDir.find(folder) != std::string::npos) return;
        std::string& dirs = settings.settings.UloadDir;
        dirs = dirs.empty() ? folder : dirs + "; " + folder;
        settings.SharedFolders.push_back(folder);
    });
    const std::string fullPath = platform::joinPath(folder, fileName);
    const platform::FileStatus status = platform::fileStatus(fullPath);
    const auto size = static_cast<std::int64_t>(status.size);
    if (*kind == MediaKind::M) {
        Mp3Info info;
        if (ReadMp3Info(fullPath, false, info)) AddToMp3Batch(fileName, folder, info, size);
    } else if (status.exists && status.size >= MinMediaSize) {
        AddToOtherBatch(fileName, folder, size, *kind);
    }
    UploadShareList(UploadBoth);
}

}  // namespace tdv::library

// What may be served to a peer, what a download asks first, and how a finished download
// joins the share list.
#include "library/ShareLibrary.h"

#include "platform/Files.h"
#include "platform/RealPath.h"

#include <optional>

namespace tdv::library {

namespace {

// The first non-empty folder of the list that holds `path` strictly below it, by its
// name or, for a shared folder that is a link, by where it really is (paths that the
// upload flow resolved on the disk come in that form).
std::optional<std::string> firstHolder(const std::string& path, const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        for (const std::optional<std::string>& canon : {canonicalPath(folder), platform::realPath(folder)}) {
            if (canon && path.size() > canon->size() && isAtOrUnder(path, *canon)) return canon;
        }
    }
    return std::nullopt;
}

}  // namespace

bool ShareLibrary::IsSharedPath(const std::string& requested) const {
    std::optional<std::string> path = canonicalPath(requested);
    if (!path) return false;
    // A partial file is no one's to fetch.
    if (isUnfinished_ && isUnfinished_(platform::parentFolder(*path), path->substr(path->rfind('/') + 1))) return false;
    const auto settings = settings_.current();
    if (firstHolder(*path, settings->SharedFolders) && ClassifyMedia(*path, settings->MediaFlags)) return true;
    if (firstHolder(*path, settings->AllFilesFolders)) return !IsExcludedType(*path, settings->ExcludedTypes);
    return false;
}

void ShareLibrary::ShareDownloadedFile(const std::string& fileName, const std::string& folder) {
    std::optional<MediaKind> kind = ClassifyMedia(fileName, settings_.current()->MediaFlags);
    if (!kind) return;
    // Published whole, so a rebuild or an upload reading the shares never sees half of it.
    settings_.update([&](core::SettingsStore& settings) {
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
        if (ReadMp3Info(fullPath, false, info)) batches_.AddToMp3Batch(fileName, folder, info, size);
    } else if (status.exists && status.size >= MinMediaSize) {
        batches_.AddToOtherBatch(fileName, folder, size, *kind);
    }
    batches_.UploadShareList(UploadBoth);
}

bool ShareLibrary::ConfirmRiskyDownload(const std::string& fileName) const {
    if (!IsRiskyDownload(fileName)) return true;
    if (!prompts_) return false;
    return prompts_->messageBox(RiskyDownloadText(fileName), core::MsgIcon::Warning, core::MsgButtons::OkCancel) ==
           core::MsgAnswer::Ok;
}

}  // namespace tdv::library

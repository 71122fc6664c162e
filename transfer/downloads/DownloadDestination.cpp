#include "transfer/downloads/DownloadDestination.h"

#include "core/History.h"
#include "core/Settings.h"
#include "platform/Files.h"
#include "platform/RealPath.h"
#include "transfer/LibraryForTransfers.h"
#include "transfer/downloads/DownloadSeams.h"
#include "transfer/records/TransferTexts.h"
#include "transfer/records/TransferWindow.h"
#include "transfer/protocol/WireFields.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::transfer {

namespace {

std::string withoutTrailingSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// Both spelt as the disk resolves them, so that neither a link nor ".." leads elsewhere.
bool resolvedInside(const std::string& folder, const std::string& outer) {
    const auto real = platform::realPath(outer);
    if (!real) return false;
    const std::string prefix = real->back() == '/' ? *real : *real + "/";
    return folder == *real || folder.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool insideSharedFolders(const std::string& folderWithSlash, const std::string& sharedList) {
    for (std::string shared : core::splitSettingList(sharedList)) {
        if (shared.empty()) continue;  // names no folder
        if (shared.back() != '/') shared.push_back('/');
        if (folderWithSlash.compare(0, shared.size(), shared) == 0) return true;
    }
    return false;
}

bool DownloadDestination::chooseDestination(TransferRecord& record) {
    const auto view = c_.settings.current();
    const std::string start = withoutTrailingSlash(view->settings.DloadDir);
    const bool startExists = !start.empty() && platform::isDirectory(start);
    std::string folder = start;
    if (view->settings.AlwaysAsk || !startExists) {
        auto chosen = askForFolder(record, start, startExists);
        if (!chosen) return false;
        folder = *chosen;
    }
    record.localDir = folder;
    const std::string target = platform::joinPath(folder, record.fileName);
    if (platform::fileExists(target) && !c_.windows.askOverwrite(target, record)) {
        c_.history.appendHistory(withText(NotOverwritingLine, record.fileName));
        return false;
    }
    return true;
}

bool DownloadDestination::resumeInto(TransferRecord& record, const std::string& folder) {
    const auto real = platform::realPath(folder);
    if (!real) return false;
    const auto view = c_.settings.current();
    bool allowed = platform::realPath(withoutTrailingSlash(view->settings.DloadDir)) == real;
    for (const std::string& shared : core::splitSettingList(view->settings.UloadDir))
        allowed = allowed || (!shared.empty() && resolvedInside(*real, shared));
    if (!allowed) return false;
    const std::string plain = withoutTrailingSlash(folder);
    const platform::FileStatus file = platform::fileStatus(platform::joinPath(plain, record.fileName));
    const std::int64_t size = decimalValue(record.sizeText);
    if (!file.exists || file.isDirectory || size <= 0 || file.size >= static_cast<std::uint64_t>(size)) return false;
    record.localDir = plain;
    record.resumeOffset = std::to_string(file.size);
    return true;
}

std::optional<std::string> DownloadDestination::askForFolder(TransferRecord& record, const std::string& start,
                                                             bool startExists) {
    const auto answer = c_.windows.askSaveAs(record.fileName, c_.library.mediaFileFilter(record.fileName),
                                             startExists ? start : std::string());
    if (!answer) return std::nullopt;
    // Only the folder is taken; the file keeps the name the ticket gave it.
    const std::size_t slash = answer->path.rfind('/');
    if (slash == std::string::npos) return std::nullopt;  // no folder in it: as Cancel
    const std::string chosen = answer->path.substr(0, slash + 1);
    const std::string chosenFolder = withoutTrailingSlash(chosen);
    const bool alwaysAsk = !answer->dontAskAgain;

    bool shareIt = false;
    c_.settings.update([&](core::SettingsStore& store) {
        core::Settings& s = store.settings;
        bool save = false;
        const bool alwaysAskChanged = s.AlwaysAsk != alwaysAsk;
        if (alwaysAskChanged) {
            s.AlwaysAsk = alwaysAsk;
            save = true;
        }
        if (chosenFolder != start) {
            if (!startExists) {
                s.DloadDir = chosen;
                save = true;
            }
            if (!insideSharedFolders(chosen, s.UloadDir)) {
                save = true;
                shareIt = true;
                if (!alwaysAskChanged) {
                    s.UloadDir = s.UloadDir.empty() ? chosen : s.UloadDir + "; " + chosen;
                    store.SharedFolders = core::splitSettingList(s.UloadDir);
                } else {
                    s.DloadDir = chosen;
                }
            }
        }
        if (save) store.SaveSettings();
    });
    // After the shares are published, so the scan and the share list see the folder.
    if (shareIt) c_.sharing.startShareFolderThread(chosenFolder);
    return chosenFolder;
}

}  // namespace tdv::transfer

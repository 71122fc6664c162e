#include "transfer/downloads/DownloadDestination.h"

#include "core/History.h"
#include "core/Settings.h"
#include "platform/Files.h"
#include "transfer/LibraryForTransfers.h"
#include "transfer/downloads/DownloadSeams.h"
#include "transfer/records/TransferTexts.h"
#include "transfer/records/TransferWindow.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::transfer {

namespace {

std::string withoutTrailingSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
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

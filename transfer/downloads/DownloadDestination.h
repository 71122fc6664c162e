#pragma once
// Where a download goes: the download folder, or the folder the user picks in the save-as
// dialog when AlwaysAsk is on or the download folder is missing. A picked folder outside
// the shares is scanned and shared; the settings changes it brings are saved. An
// existing file at the target is overwritten or resumed only when the user says so.
#include <optional>
#include <string>

namespace tdv::core {
class HistorySink;
class SettingsStore;
}  // namespace tdv::core

namespace tdv::transfer {

class DownloadWindows;
class FolderSharing;
class LibraryForTransfers;
class TransferRecord;

struct DestinationCollaborators {
    core::SettingsStore& settings;
    DownloadWindows& windows;
    LibraryForTransfers& library;
    FolderSharing& sharing;
    core::HistorySink& history;
};

class DownloadDestination {
public:
    explicit DownloadDestination(const DestinationCollaborators& with) : c_(with) {}

    // Sets the record's localDir (no trailing '/') and returns true when the download goes
    // ahead.
    bool chooseDestination(TransferRecord& record);
    // For a download resumed without a ticket: true, with localDir set to the folder and
    // resumeOffset to the size of the partial file there, when the folder is one a ticket's
    // download could have gone to (the download folder or inside a shared folder, since a
    // folder picked in save-as is shared) and the file there is shorter than the record's size.
    bool resumeInto(TransferRecord& record, const std::string& folder);

private:
    // The folder picked in the save-as dialog, the settings updated; nullopt on Cancel.
    std::optional<std::string> askForFolder(TransferRecord& record, const std::string& start, bool startExists);

    DestinationCollaborators c_;
};

// True when a folder given with its trailing '/' lies in (or is) one of the folders of a
// shares list ("a; b; c").
bool insideSharedFolders(const std::string& folderWithSlash, const std::string& sharedList);

}  // namespace tdv::transfer

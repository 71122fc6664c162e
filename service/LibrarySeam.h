#pragma once
// What the session needs from the share library, one callable per step so the
// session keeps the order of its steps. An absent hook shares nothing: the rebuild
// does nothing, the upload succeeds, the count is 0, the report posts nothing.
#include <functional>
#include <string>

namespace tdv::service {

struct LibraryHooks {
    // SharedFileCount := 0, VisitedFolders cleared, cache loaded, SharedFolders scanned
    // (empty ones recorded), cache saved, AllFilesFolders scanned.
    std::function<void()> rebuildLibrary;
    std::function<bool()> uploadShareList;  // mode 0; false after the attempts failed
    std::function<int()> sharedFileCount;
    // Posts the leech report (LeechMode is already set by the caller).
    std::function<void(bool sharesNothing)> sendLeechReport;
    // ShareFolderThread's library work: cache loaded, folder scanned, list uploaded, cache saved.
    std::function<void(const std::string& folder)> shareFolder;
};

void setLibraryHooks(LibraryHooks hooks);

void rebuildLibrary();
bool uploadShareList();
int sharedFileCount();
void SendLeechReport(bool sharesNothing);  // sets LeechMode, then posts the report
void shareFolder(const std::string& folder);

}  // namespace tdv::service

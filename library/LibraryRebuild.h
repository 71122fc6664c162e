#pragma once
// The library's part of the session: the whole rebuild after a login, and the
// sharing of one more folder chosen during a download.
#include <string>

namespace tdv::library {

// SharedFileCount := 0; the library loaded and then VisitedFolders cleared; every shared folder
// scanned (one that led to nothing recorded as empty); the library saved; every
// all-files folder scanned. The upload that follows is the caller's.
void RebuildShareLibrary();

// The library loaded, the folder scanned, the share list uploaded, the library saved.
void ShareOneFolder(const std::string& folder);

}  // namespace tdv::library

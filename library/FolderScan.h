#pragma once
// The two folder scans: media folders through the share library, all-files folders
// without it. Both go depth first in listing order (sorted by name), so the share
// list the service receives is stable.
#include "library/VisitedFolders.h"

#include <string>

namespace tdv::library {

// True when the folder holds or led to something shareable. Only while the share
// library is loaded (between LoadShareCache and SaveShareCache).
bool ScanMediaFolder(const std::string& folder, VisitedFolderList& visited);

// Shares every file of the tree except excluded types; media files in folders the
// media scan visited are left to it.
void ScanAllFilesFolder(const std::string& folder, const VisitedFolderList& visited);

}  // namespace tdv::library

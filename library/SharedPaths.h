#pragma once
// What may be served to a peer, and how a finished download joins the share list.
#include <string>

namespace tdv::library {

// True when a peer may be sent the file at this full local path. The path is made
// canonical first, so ".." cannot climb out of a shared folder.
bool IsSharedPath(const std::string& path);

// A completed download: a media file is shared at once, and its folder joins the
// shared folders (in memory; saved with the next settings save).
void ShareDownloadedFile(const std::string& fileName, const std::string& folder);

}  // namespace tdv::library

#pragma once
// Which local file a path that a peer asked for names, if it may be served. Peers join
// folder and name with "\", so every "\" is a separator here. The path must be absolute;
// it is then resolved on the disk, through every link, "." and "..", and the library is
// asked about the file it really is: a path that climbs out of a shared folder, or a link
// inside one that points outside, is never served.
#include <optional>
#include <string>

namespace tdv::transfer {

class LibraryForTransfers;

// The resolved local path of a shared file; nullopt when the file is missing, the path
// cannot be resolved, or the library does not share what it names.
std::optional<std::string> sharedLocalPath(const std::string& requested, LibraryForTransfers& library);

}  // namespace tdv::transfer

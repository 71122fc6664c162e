#pragma once
// Path rules of the share library: folders as the scans meet them ('/' separated,
// perhaps with a trailing '/'), drive roots and the system folders scans skip.
#include "platform/Files.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tdv::library {

// One trailing '/' removed; "/" stays "/".
std::string withoutTrailingSlash(std::string path);

// True when `path` is `folder` or lies below it: `path` begins with `folder` and either
// they are equal, `folder` ends with '/', or a '/' follows the prefix. Case-sensitive,
// as paths are on this system.
bool isAtOrUnder(std::string_view path, std::string_view folder);

// Absolute path with "." and ".." resolved and repeated '/' collapsed, without looking
// at the disk; ".." at the root stays at the root. nullopt for a relative path or one
// holding a NUL byte.
std::optional<std::string> canonicalPath(std::string_view path);

// A folder's modification time for the share cache: seconds since 1970 in 32 bits,
// taken from the path without its trailing '/'. UnknownFolderTime when unreadable.
inline constexpr std::int32_t UnknownFolderTime = INT32_MIN;
std::int32_t folderTimeOf(const std::string& folder);
std::int32_t folderTimeOf(const platform::FileStatus& folder);
std::int32_t toFolderTime(std::int64_t seconds);

// The drives as a scan sees them, taken once per scan.
struct DriveSet {
    std::vector<std::string> roots;           // drive roots, "/" first
    std::vector<std::string> excludedMounts;  // pseudo and network file systems

    bool isDriveRoot(const std::string& folder) const;
    bool isExcludedMount(const std::string& folder) const;
    // A system folder the media scan never enters: recycled, recycler, temp, tmp, proc,
    // sys, dev, run or lost+found directly in a drive root (any case), a path holding
    // "Temporary Internet Files" or "/.local/share/Trash", or an excluded mount point.
    bool isSkippedSystemFolder(const std::string& folder) const;
};

// Where the drive list comes from; unset functions use the platform's.
struct DriveSource {
    std::function<std::vector<std::string>()> roots;
    std::function<std::vector<std::string>()> excludedMounts;
};
// The drives as the source gives them now.
DriveSet driveSetFrom(const DriveSource& source);

}  // namespace tdv::library

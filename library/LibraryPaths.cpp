/*
 * Compares and normalises folder paths as text, and answers which folders a scan leaves out. The
 * DriveSet checks drop one trailing slash from both sides, so "/mnt/a/" and "/mnt/a" count as the
 * same folder. driveSetFrom fills the two lists once, and the checks then read those lists without
 * asking for the drives again.
 */
#include "library/LibraryPaths.h"

#include "library/MediaKind.h"
#include "platform/DriveList.h"
#include "platform/Files.h"

#include <array>

namespace tdv::library {

namespace {

bool samePathIgnoringSlash(const std::string& a, const std::string& b) {
    return withoutTrailingSlash(a) == withoutTrailingSlash(b);
}

}  // namespace

std::string withoutTrailingSlash(std::string path) {
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool isAtOrUnder(std::string_view path, std::string_view folder) {
    if (folder.empty() || path.size() < folder.size()) return false;
    if (path.compare(0, folder.size(), folder) != 0) return false;
    // The size test comes first, which keeps the index in range. With folder "/music", the path
    // "/musical" shares the prefix but has 'a' at index 6, so it is not below it.
    return path.size() == folder.size() || folder.back() == '/' || path[folder.size()] == '/';
}

std::optional<std::string> canonicalPath(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (pos < path.size()) {
        std::size_t next = path.find('/', pos);
        if (next == std::string_view::npos) next = path.size();
        std::string_view part = path.substr(pos, next - pos);
        if (part == "..") {
            // Popping the last kept part resolves "..": "/a/./b//../c" keeps a and b, drops b,
            // then keeps c, giving "/a/c".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = next + 1;
    }
    std::string out;
    for (std::string_view part : parts) {
        out += '/';
        out += part;
    }
    return out.empty() ? std::string("/") : out;
}

std::int32_t toFolderTime(std::int64_t seconds) {
    // Past 2038 the value wraps; it is only ever compared for equality.
    auto t = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds)));
    // 2147483648 seconds wraps to exactly UnknownFolderTime, so it moves up by one and a readable
    // folder is not taken for an unreadable one.
    return t == UnknownFolderTime ? t + 1 : t;
}

std::int32_t folderTimeOf(const std::string& folder) {
    return folderTimeOf(platform::fileStatus(withoutTrailingSlash(folder)));
}

std::int32_t folderTimeOf(const platform::FileStatus& folder) {
    return folder.exists ? toFolderTime(folder.modified) : UnknownFolderTime;
}

bool DriveSet::isDriveRoot(const std::string& folder) const {
    for (const std::string& root : roots)
        if (samePathIgnoringSlash(root, folder)) return true;
    return false;
}

bool DriveSet::isExcludedMount(const std::string& folder) const {
    for (const std::string& mount : excludedMounts)
        if (samePathIgnoringSlash(mount, folder)) return true;
    return false;
}

bool DriveSet::isSkippedSystemFolder(const std::string& folder) const {
    if (folder.find("Temporary Internet Files") != std::string::npos) return true;
    if (folder.find("/.local/share/Trash") != std::string::npos) return true;
    if (isExcludedMount(folder)) return true;
    std::string parent = platform::parentFolder(folder);
    // The names below count only directly in a drive root: if "/" is the only root, "/home/tmp" is
    // still scanned.
    if (parent.empty() || !isDriveRoot(parent)) return false;
    static const std::array<const char*, 9> systemNames{"recycled", "recycler", "temp", "tmp", "proc",
                                                        "sys",      "dev",      "run",  "lost+found"};
    // Without the trim, "/tmp/" would give an empty base name. The trimmed text needs its own
    // variable because name is a view into it.
    const std::string trimmed = withoutTrailingSlash(folder);
    std::string_view name = baseName(trimmed);
    for (const char* n : systemNames)
        if (equalsIgnoreCase(name, n)) return true;
    return false;
}

DriveSet driveSetFrom(const DriveSource& source) {
    DriveSet set;
    set.roots = source.roots ? source.roots() : platform::driveList();
    set.excludedMounts = source.excludedMounts ? source.excludedMounts() : platform::excludedMountPoints();
    return set;
}

}  // namespace tdv::library

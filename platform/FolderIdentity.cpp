/*
 * Asks stat, which follows symbolic links, for the device and inode pair, so two spellings of one
 * folder give equal identities.
 */
#include "platform/FolderIdentity.h"

#include <sys/stat.h>

namespace tdv::platform {

std::optional<FolderIdentity> folderIdentity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FolderIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace tdv::platform

#pragma once
// Which folder a path leads to, through any symbolic links: scans use it to notice a
// link that points back at a folder they are already inside.
#include <cstdint>
#include <optional>
#include <string>

namespace tdv::platform {

struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};

// nullopt when the path cannot be examined.
std::optional<FolderIdentity> folderIdentity(const std::string& path);

}  // namespace tdv::platform

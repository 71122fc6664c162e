#pragma once
// A path as the disk resolves it.
#include <optional>
#include <string>

namespace tdv::platform {

// The absolute path with every symbolic link, "." and ".." resolved on the disk and
// repeated '/' collapsed (realpath). nullopt when a part of it does not exist or cannot
// be looked at, or when it holds a NUL byte.
std::optional<std::string> realPath(const std::string& path);

}  // namespace tdv::platform

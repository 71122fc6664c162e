#pragma once
// The drive list: "/" first, then the mount points of local block-device file
// systems. Scans never enter pseudo or network file systems.
#include <string>
#include <vector>

namespace tdv::platform {

// Parses text in the form of /proc/self/mounts (octal escapes undone).
std::vector<std::string> driveListFromMounts(const std::string& mountsText);
std::vector<std::string> driveList();  // from /proc/self/mounts

// proc, sysfs, devtmpfs, tmpfs, cgroup, nfs, fuse... : never scanned.
bool isPseudoOrNetworkFs(const std::string& type);

// Mount points of file systems that scans must not enter (pseudo and network ones).
std::vector<std::string> excludedMountPoints();
std::vector<std::string> excludedMountPointsFromMounts(const std::string& mountsText);

}  // namespace tdv::platform

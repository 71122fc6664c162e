// The mount table (/proc/self/mounts form) behind the drive list and the scan's exclusions.
#include "platform/DriveList.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto drives = tdv::platform::driveListFromMounts(text);
    if (drives.empty() || drives.front() != "/") std::abort();
    auto excluded = tdv::platform::excludedMountPointsFromMounts(text);
    (void)excluded;
    return 0;
}

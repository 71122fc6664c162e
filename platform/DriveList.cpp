#include "platform/DriveList.h"

#include <array>
#include <sstream>
#include <string_view>
#include <unordered_set>

#include "platform/Files.h"

namespace tdv::platform {

namespace {

// A longer table is cut off here, so its last line may be incomplete.
constexpr std::uint64_t MaxMountsBytes = 16 * 1024 * 1024;

struct MountEntry {
    std::string device;
    std::string mountPoint;
    std::string type;
};

// Undoes the kernel's octal escapes (\040 space, \011 tab, \012 newline, \134 backslash).
std::string unescapeOctal(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Three characters must follow the backslash, otherwise it is kept as it stands. In
        // "a\040b" the digits give 0*64 + 4*8 + 0 = 32, a space. A first digit of at most 3 keeps
        // the value within one byte (\377 is 255).
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::vector<MountEntry> parseMounts(const std::string& text) {
    std::vector<MountEntry> mounts;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::array<std::string, 3> fields;
        std::size_t count = 0, i = 0;
        while (count < fields.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
            if (i >= line.size()) break;
            const std::size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
            fields[count++] = line.substr(start, i - start);
        }
        // Blank or short lines are skipped; whatever follows the third field is ignored.
        if (count < fields.size()) continue;
        // Unescaping has to come after the split, or a mount point with a space in it would break
        // into two fields.
        mounts.push_back({unescapeOctal(fields[0]), unescapeOctal(fields[1]), fields[2]});
    }
    return mounts;
}

// An unreadable table counts as empty: driveList then gives just "/", and excludedMountPoints
// gives nothing.
std::string readMounts() { return readFile("/proc/self/mounts", MaxMountsBytes).value_or(std::string()); }

// Items in the order first seen, each once; the set keeps a long mount table linear.
class FirstSeenList {
public:
    void add(const std::string& item) {
        if (seen_.insert(item).second) items_.push_back(item);
    }
    std::vector<std::string> take() { return std::move(items_); }

private:
    std::unordered_set<std::string> seen_;
    std::vector<std::string> items_;
};

}  // namespace

bool isPseudoOrNetworkFs(const std::string& type) {
    // A set: the mount table asks once per line.
    static const std::unordered_set<std::string_view> Skipped{
        "proc",   "sysfs",       "devtmpfs",  "devpts",   "tmpfs",    "ramfs",      "cgroup",
        "cgroup2", "securityfs", "debugfs",   "tracefs",  "pstore",   "bpf",        "mqueue",
        "hugetlbfs", "configfs", "fusectl",   "autofs",   "binfmt_misc", "nfs",     "nfs4",
        "cifs",   "smb3",        "smbfs",     "sshfs",    "fuse",     "9p",         "nsfs",
        "efivarfs", "rpc_pipefs",
    };
    if (type.rfind("fuse.", 0) == 0) return true;
    return Skipped.count(type) != 0;
}

std::vector<std::string> driveListFromMounts(const std::string& mountsText) {
    FirstSeenList drives;
    drives.add("/");
    for (const MountEntry& m : parseMounts(mountsText)) {
        if (m.mountPoint.empty() || m.mountPoint[0] != '/') continue;
        if (isPseudoOrNetworkFs(m.type) || m.device.rfind("/dev/", 0) != 0) continue;
        drives.add(m.mountPoint);
    }
    return drives.take();
}

std::vector<std::string> driveList() { return driveListFromMounts(readMounts()); }

std::vector<std::string> excludedMountPointsFromMounts(const std::string& mountsText) {
    FirstSeenList points;
    for (const MountEntry& m : parseMounts(mountsText)) {
        if (m.mountPoint.empty() || m.mountPoint == "/") continue;
        if (isPseudoOrNetworkFs(m.type)) points.add(m.mountPoint);
    }
    return points.take();
}

std::vector<std::string> excludedMountPoints() { return excludedMountPointsFromMounts(readMounts()); }

}  // namespace tdv::platform

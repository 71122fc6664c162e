/*
 * Checks how a mount table is sorted into local drives and excluded mount points. Most tests feed
 * literal table text to the parsing functions, so their results do not depend on the machine; the
 * last one reads the live system. A drive needs a device as its source and a local file system
 * type, while the root is listed first in every case.
 */
#include "platform/DriveList.h"

#include <gtest/gtest.h>

namespace tdv::platform {
namespace {

using List = std::vector<std::string>;

// Fields are source, mount point, type and options. Three are enough: /var is kept with its type
// alone, while /opt has no type and is dropped. In the escapes, \040 is a space, \011 a tab and
// \134 a backslash. The /dev/fuse row has a device source, so only its type excludes it.
TEST(DriveListTest, ParsesMountTable) {
    struct Case {
        const char* name;
        const char* mounts;
        List drives;
    } cases[] = {
        {"empty text still gives the root", "", {"/"}},
        {"root first even when listed later",
         "/dev/sdb1 /data ext4 rw 0 0\n"
         "/dev/sda1 / ext4 rw,relatime 0 0\n",
         {"/", "/data"}},
        {"pseudo and network file systems skipped",
         "overlay / overlay rw 0 0\n"
         "proc /proc proc rw 0 0\n"
         "tmpfs /dev/shm tmpfs rw 0 0\n"
         "server:/export /mnt/nfs nfs rw 0 0\n"
         "user@host:/ /mnt/ssh fuse.sshfs rw 0 0\n"
         "/dev/sdc1 /media/usb vfat rw 0 0\n"
         "/dev/fuse /mnt/f fuse rw 0 0\n",
         {"/", "/media/usb"}},
        {"non-device sources skipped", "none /mnt/x ext4 rw 0 0\nLABEL=x /mnt/y ext4 rw 0 0\n", {"/"}},
        {"octal escapes undone",
         "/dev/sdd1 /media/My\\040Disk ext4 rw 0 0\n"
         "/dev/sdd2 /media/tab\\011and\\134slash ntfs rw 0 0\n",
         {"/", "/media/My Disk", "/media/tab\tand\\slash"}},
        {"duplicates once, in file order",
         "/dev/sda2 /home ext4 rw 0 0\n"
         "/dev/sda3 /srv xfs rw 0 0\n"
         "/dev/sda2 /home ext4 rw 0 0\n"
         "/dev/sda1 / ext4 rw 0 0\n",
         {"/", "/home", "/srv"}},
        {"short and blank lines ignored", "\n/dev/sda1\n/dev/sda5 /opt\n/dev/sda6 /var btrfs\n", {"/", "/var"}},
        {"fuseblk is a local disk", "/dev/sde1 /media/win fuseblk rw 0 0", {"/", "/media/win"}},
    };
    for (const Case& c : cases) EXPECT_EQ(driveListFromMounts(c.mounts), c.drives) << c.name;
}

// A bare prefix test for "fuse" would be wrong, since fuseblk serves local block devices. An
// unknown or empty type counts as local.
TEST(DriveListTest, PseudoAndNetworkTypes) {
    const char* skipped[] = {"proc", "sysfs", "devtmpfs", "devpts", "tmpfs", "cgroup", "cgroup2",
                             "nfs", "nfs4", "cifs", "smb3", "fuse", "fuse.sshfs", "fuse.gvfsd-fuse",
                             "9p", "autofs", "mqueue", "binfmt_misc", "efivarfs", "rpc_pipefs"};
    for (const char* type : skipped) EXPECT_TRUE(isPseudoOrNetworkFs(type)) << type;
    const char* local[] = {"ext4", "xfs", "btrfs", "vfat", "ntfs", "overlay", "fuseblk", "zfs", ""};
    for (const char* type : local) EXPECT_FALSE(isPseudoOrNetworkFs(type)) << type;
}

TEST(DriveListTest, ExcludedMountPoints) {
    const char* mounts =
        "overlay / overlay rw 0 0\n"
        "proc /proc proc rw 0 0\n"
        "sysfs /sys sysfs rw 0 0\n"
        "/dev/sda1 /data ext4 rw 0 0\n"
        "server:/x /mnt/net\\040share nfs4 rw 0 0\n"
        "proc /proc proc rw 0 0\n";
    // Table order is kept, the second /proc is dropped and the escaped space is decoded. The
    // overlay root is not excluded.
    EXPECT_EQ(excludedMountPointsFromMounts(mounts), (List{"/proc", "/sys", "/mnt/net share"}));
}

// Needs a system with /proc mounted, as on any ordinary Linux.
TEST(DriveListTest, LiveListStartsAtRootAndSkipsProc) {
    const List drives = driveList();
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives.front(), "/");
    for (const std::string& d : drives) EXPECT_NE(d, "/proc");
    const List excluded = excludedMountPoints();
    EXPECT_NE(std::find(excluded.begin(), excluded.end(), "/proc"), excluded.end());
}

}  // namespace
}  // namespace tdv::platform

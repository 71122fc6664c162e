// The media scan and the all-files scan over temp trees.
#include "library/LibraryPaths.h"
#include "library/ShareLibrary.h"
#include "platform/Files.h"

#include "LibraryTestEnv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace tdv::library {
namespace {

using test::writeMp3;
using test::writeSparseFile;

// Builds small trees in a temp folder, runs the media scan or the all-files scan over them, and
// checks the pending batches and, for some media scans, the cache file. The media scan needs the
// share cache loaded before it and saved after it; only then can the result be read back from
// disk. The all-files scan takes a list of visited folders and leaves the media in them out. The
// last two groups check the path rules: which system folders are skipped, and how paths are
// normalised and compared.
class FolderScan : public ::testing::Test {
protected:
    test::LibraryTestEnv env;
    // Refers to the library inside env, so env has to stay declared above it: members are
    // initialised in that order.
    ShareLibrary& lib = env.library();

    // The result says whether media was found, not whether something was shared: it can be true
    // while both batches stay empty.
    bool scanMedia(const std::string& folder) {
        lib.LoadShareCache();
        bool found = lib.ScanMediaFolder(folder, lib.VisitedFolders());
        lib.SaveShareCache();
        return found;
    }
    // A missing cache file, or one that deserialize turns down, comes back as an empty ShareCache,
    // so empty paths do not prove that a file was written.
    ShareCache savedCache() const {
        auto bytes = platform::readFile(env.cacheFile());
        auto cache = bytes ? ShareCache::deserialize(*bytes) : std::nullopt;
        return cache ? std::move(*cache) : ShareCache{};
    }
};

TEST_F(FolderScan, DriveRootWithOnlyATempFolderCountsAsFound) {
    const std::string root = env.path("drive");
    env.setDrives({root});
    // The MP3 is exactly as large as the scan demands, so its size cannot be what keeps it out of
    // the batch; the Temp folder directly under a drive root is.
    writeMp3(root + "/Temp/hidden.mp3", MinScanMp3Size);
    EXPECT_TRUE(scanMedia(root));
    EXPECT_TRUE(env.pendingEntries().empty());
    EXPECT_TRUE(savedCache().paths.empty());
}

TEST_F(FolderScan, SmallWavFolderCountsAsFoundButNothingIsSharedOrCached) {
    const std::string folder = env.path("sounds");
    writeSparseFile(folder + "/a.wav", "", 100);
    // A file too small to share still makes the folder count as found, so no empty-folder record
    // is written, unlike for a folder holding only notes.txt.
    EXPECT_TRUE(scanMedia(folder));
    EXPECT_TRUE(env.pendingEntries().empty());
    EXPECT_TRUE(savedCache().paths.empty());
}

TEST_F(FolderScan, FolderWithoutMediaIsRecordedEmpty) {
    const std::string folder = env.path("docs");
    writeSparseFile(folder + "/notes.txt", "x", 10);
    EXPECT_FALSE(scanMedia(folder));
    auto cache = savedCache();
    // Stops the test here when the record is missing, since the next line indexes paths[0].
    ASSERT_EQ(cache.paths.size(), 1u);
    EXPECT_EQ(cache.paths[0]->folder, folder);
}

TEST_F(FolderScan, UnlistableFolderIsRecordedEmpty) {
    // Never created, so it cannot be listed. The scan treats it like a folder without media: it
    // returns false and records the path.
    const std::string missing = env.path("gone");
    EXPECT_FALSE(scanMedia(missing));
    auto cache = savedCache();
    ASSERT_EQ(cache.paths.size(), 1u);
    EXPECT_EQ(cache.paths[0]->folder, missing);
}

TEST_F(FolderScan, SizeMinimumsOfTheMediaScan) {
    const std::string folder = env.path("m");
    // Each type gets one file a byte below its minimum and one exactly on it, which shows that the
    // minimum itself is accepted.
    writeMp3(folder + "/small.mp3", MinScanMp3Size - 1);
    writeMp3(folder + "/exact.mp3", MinScanMp3Size);
    writeSparseFile(folder + "/small.jpg", "", MinMediaSize - 1);
    writeSparseFile(folder + "/exact.jpg", "", MinMediaSize);
    EXPECT_TRUE(scanMedia(folder));
    // The MP3 comes first because pendingEntries lists the MP3 batch before the other one,
    // whatever order the folder was read in.
    EXPECT_EQ(env.pendingEntries(), (std::vector<std::string>{folder + "/exact.mp3", folder + "/exact.jpg"}));
    EXPECT_EQ(env.pendingOthers().Type, "I");
}

TEST_F(FolderScan, AllFilesScan) {
    const std::string all = env.path("all");
    // Also has to keep out setup.EXE, so the match ignores case.
    env.settings().ExcludedTypes = {".exe"};
    env.settings().MediaFlags = {true, true, false, true};  // video off
    env.settings().publish();
    // Neither this file, which has no extension, nor the next, whose extension is very long, is
    // expected in the batch.
    writeSparseFile(all + "/readme", "x", 5);
    writeSparseFile(all + "/archive.superlongext", "x", 5);
    writeSparseFile(all + "/clip.mpeg", "x", 5);
    writeSparseFile(all + "/setup.EXE", "x", 5);
    writeSparseFile(all + "/notes.txt", "x", 7);
    // Ten bytes are enough for an image in this scan, while an MP3 one byte under MinScanMp3Size
    // is still dropped.
    writeSparseFile(all + "/tiny.jpg", "x", 10);
    writeMp3(all + "/small.mp3", MinScanMp3Size - 1);
    writeMp3(all + "/sub/ok.mp3", MinScanMp3Size);
    VisitedFolderList visited;
    lib.ScanAllFilesFolder(all, visited);
    EXPECT_EQ(env.pendingEntries(), (std::vector<std::string>{all + "/sub/ok.mp3", all + "/clip.mpeg",
                                                          all + "/notes.txt", all + "/tiny.jpg"}));
    // One entry each for clip.mpeg, notes.txt and tiny.jpg, in that order. With video off the clip
    // is still listed, but as "A" like the text file. The MP3 is in the other batch and adds
    // nothing here.
    EXPECT_EQ(env.pendingOthers().Type, "A|A|I");
    EXPECT_EQ(env.pendingOthers().Size, "5|7|10");
}

TEST_F(FolderScan, MediaInAVisitedFolderIsLeftToTheMediaScan) {
    const std::string top = env.path("top");
    writeMp3(top + "/a.mp3", MinScanMp3Size);
    writeSparseFile(top + "/notes.txt", "x", 3);
    VisitedFolderList visited;
    // Marks top as already covered by a media scan, so a.mp3 is left out although it is large
    // enough; notes.txt is not media and is still listed.
    visited.add(top);
    lib.ScanAllFilesFolder(top, visited);
    EXPECT_EQ(env.pendingEntries(), (std::vector<std::string>{top + "/notes.txt"}));
}

TEST_F(FolderScan, MediaScanThenAllFilesScanReportEachFileOnce) {
    const std::string top = env.path("top");
    writeMp3(top + "/a.mp3", MinScanMp3Size);
    writeSparseFile(top + "/p.jpg", "", MinMediaSize);
    writeSparseFile(top + "/notes.txt", "x", 3);
    env.settings().SharedFolders = {top};
    env.settings().AllFilesFolders = {top};
    env.settings().publish();
    lib.LoadShareCache();
    lib.ScanMediaFolder(top, lib.VisitedFolders());
    lib.SaveShareCache();
    // Gets the same list the media scan was given. With a fresh list, a.mp3 and p.jpg would no
    // longer be held back as already visited.
    lib.ScanAllFilesFolder(top, lib.VisitedFolders());
    EXPECT_EQ(env.pendingEntries(), (std::vector<std::string>{top + "/a.mp3", top + "/p.jpg", top + "/notes.txt"}));
}

// A FIFO (or device, or socket) is no file to share: it has no content a peer could be
// sent, and opening it would wait for a writer.
TEST_F(FolderScan, OnlyRegularFilesAreShared) {
    const std::string media = env.path("media");
    const std::string all = env.path("all");
    writeMp3(media + "/real.mp3", MinScanMp3Size);
    writeSparseFile(all + "/notes.txt", "x", 3);
    // The pipes carry extensions the scans otherwise accept, so only their file type can keep them
    // out.
    for (const std::string& f : {media + "/pipe.mp3", media + "/pipe.jpg", all + "/pipe.mp3", all + "/pipe.txt"})
        ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0) << f;
    EXPECT_TRUE(scanMedia(media));
    lib.ScanAllFilesFolder(all, lib.VisitedFolders());
    EXPECT_EQ(env.pendingEntries(), (std::vector<std::string>{media + "/real.mp3", all + "/notes.txt"}));
}

TEST_F(FolderScan, AllFilesScanDoesNotEnterExcludedMounts) {
    const std::string all = env.path("all");
    writeSparseFile(all + "/proc/status.txt", "x", 3);
    writeSparseFile(all + "/keep/k.txt", "x", 3);
    // No drive roots are set, so proc is skipped because it is an excluded mount and not because
    // of its name under a root.
    env.setDrives({}, {all + "/proc"});
    VisitedFolderList visited;
    lib.ScanAllFilesFolder(all, visited);
    EXPECT_EQ(env.pendingEntries(), (std::vector<std::string>{all + "/keep/k.txt"}));
}

// The order of the share list comes from the scan alone, however the reading threads
// went through the tree: depth first in name order, each MP3 with its own tag. The tree
// holds more folders than the threads may keep read ahead at once.
TEST_F(FolderScan, ReadAheadKeepsTheScansOrderAndEachFilesTag) {
    const std::string top = env.path("music");
    int n = 0;
    for (int a = 0; a < 12; ++a)
        for (int b = 0; b < 10; ++b) {
            const std::string album = top + "/Artist " + std::to_string(a) + "/Album " + std::to_string(b);
            if ((a * 10 + b) % 3 == 0) {
                test::Id3v1 tag{"Song " + std::to_string(n), "Artist", "Album", "2001", "", 1};
                writeMp3(album + "/" + std::to_string(n % 7) + ".mp3", MinScanMp3Size + static_cast<std::uint64_t>(n), &tag);
                ++n;
            } else {
                writeSparseFile(album + "/notes.txt", "x", 10);
            }
        }
    ASSERT_LE(n, BatchLimit);
    // The expected list from a walk of its own.
    std::vector<std::string> paths, titles;
    std::function<void(const std::string&)> walk = [&](const std::string& folder) {
        std::vector<std::filesystem::directory_entry> entries(std::filesystem::directory_iterator(folder), {});
        std::sort(entries.begin(), entries.end(),
                  [](const auto& x, const auto& y) { return x.path().filename().string() < y.path().filename().string(); });
        for (const auto& e : entries) {
            if (e.is_directory()) {
                walk(e.path().string());
            } else if (e.path().extension() == ".mp3") {
                paths.push_back(e.path().string());
                Mp3Info info;
                ASSERT_TRUE(ReadMp3Info(e.path().string(), false, info));
                titles.push_back(info.title);
            }
        }
    };
    walk(top);
    ASSERT_EQ(paths.size(), static_cast<std::size_t>(n));

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        env.settings().LibraryRebuild = round != 1;  // full, cached, full
        env.settings().SharedFolders = {top};
        env.settings().publish();
        lib.RebuildShareLibrary();
        // The batches carry names form-safe: a space becomes '*'.
        auto formSafe = [](std::string t) {
            std::replace(t.begin(), t.end(), ' ', '*');
            return t;
        };
        std::vector<std::string> expected;
        for (const std::string& p : paths) expected.push_back(formSafe(p));
        std::string joined;
        for (const std::string& t : titles) joined += (joined.empty() ? "" : "|") + formSafe(t);
        EXPECT_EQ(env.pendingEntries(), expected);
        EXPECT_EQ(env.pendingMp3s().Title, joined);
        env.emptyBatches();
    }
}

TEST(SkippedFolders, SystemFoldersOfTheDrives) {
    // Two drive roots, then one excluded mount. Names such as temp count only directly under a
    // root: /TEMP is skipped, /home/temp is not. The root itself is never skipped.
    DriveSet drives{{"/", "/mnt/data"}, {"/home/u/.gvfs"}};
    struct Case {
        const char* folder;
        bool skipped;
    } cases[] = {
        {"/tmp", true},
        {"/TEMP", true},
        {"/mnt/data/Recycled", true},
        {"/mnt/data/RECYCLER/", true},
        {"/lost+found", true},
        {"/proc", true},
        {"/sys", true},
        {"/dev", true},
        {"/run", true},
        {"/home/temp", false},
        {"/home/u/.local/share/Trash/files", true},
        {"/home/u/Temporary Internet Files/x", true},
        {"/home/u/temporary internet files", false},
        {"/home/u/.gvfs", true},
        {"/home/u/music", false},
        {"/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(drives.isSkippedSystemFolder(c.folder), c.skipped);
    }
    EXPECT_TRUE(drives.isDriveRoot("/mnt/data/"));
    // Being the parent of a root does not make a folder one.
    EXPECT_FALSE(drives.isDriveRoot("/mnt"));
}

TEST(LibraryPaths, CanonicalAndUnder) {
    // The dot and the doubled slash vanish, ".." takes c away, and the trailing slash is dropped.
    EXPECT_EQ(canonicalPath("/a/./b//c/../d/"), "/a/b/d");
    // Going up from the root stays at the root.
    EXPECT_EQ(canonicalPath("/../../x"), "/x");
    EXPECT_EQ(canonicalPath("/"), "/");
    EXPECT_EQ(canonicalPath("a/b"), std::nullopt);
    // The explicit length 4 keeps the zero byte and the b after it; without it the string would
    // end at "/a" and be a valid path.
    EXPECT_EQ(canonicalPath(std::string("/a\0b", 4)), std::nullopt);
    EXPECT_TRUE(isAtOrUnder("/music", "/music"));
    EXPECT_TRUE(isAtOrUnder("/music/x", "/music"));
    EXPECT_TRUE(isAtOrUnder("/music/x", "/music/"));
    // A shared prefix is not enough: the match must end at a slash or at the end of the path.
    EXPECT_FALSE(isAtOrUnder("/music2", "/music"));
    EXPECT_FALSE(isAtOrUnder("/Music/x", "/music"));
    EXPECT_TRUE(isAtOrUnder("/anything", "/"));
}

}  // namespace
}  // namespace tdv::library

// The share library over a real folder tree: what a rebuild reports, and what it reads.
#include "library/ShareLibrary.h"
#include "platform/Files.h"

#include "LibraryTestEnv.h"

#include <gtest/gtest.h>

namespace tdv::library {
namespace {

using test::setMtime;
using test::writeMp3;

// Folder times are set by hand because a rebuild compares them with the recorded ones: the same
// time means unchanged, T0 plus something means changed. The value fits the signed 32-bit time
// that a cache record holds.
constexpr std::int64_t T0 = 1'000'000'000;

// Each test lays out a tree, stamps its folders, rebuilds, changes something and rebuilds again,
// then compares the pending entries, the number of MP3s opened and the saved cache. There is no
// service here. The trees stay far below 50 files of a kind, so no batch fills up and the entries
// stay where the tests can read them.
class ShareCacheBehaviour : public ::testing::Test {
protected:
    test::LibraryTestEnv env;
    ShareLibrary& lib = env.library();
    std::string top = env.path("music");

    void SetUp() override { std::filesystem::create_directories(top); }

    // The counter is not reset between tests or rebuilds, so callers take a reading first and
    // compare differences.
    std::uint64_t opened() const { return mp3ReaderStats().filesOpened.load(); }

    // One rebuild of the shared folders (`top` alone unless told); returns what it
    // reported and leaves the batches empty.
    std::vector<std::string> rebuild(std::vector<std::string> shared = {}) {
        env.settings().SharedFolders = shared.empty() ? std::vector<std::string>{top} : std::move(shared);
        env.settings().publish();
        lib.RebuildShareLibrary();
        // The entries have to be copied out before the batches are emptied. Without the emptying,
        // the next rebuild would add to these and each comparison would see both runs.
        auto entries = env.pendingEntries();
        env.emptyBatches();
        return entries;
    }

    // Reads the file on disk, not the library's own copy. A missing or unreadable file gives a
    // cache with no paths, so a test that only loops over the paths checks nothing in that case.
    ShareCache savedCache() const {
        auto bytes = platform::readFile(env.cacheFile());
        auto cache = bytes ? ShareCache::deserialize(*bytes) : std::nullopt;
        return cache ? std::move(*cache) : ShareCache{};
    }
};

TEST_F(ShareCacheBehaviour, UnchangedTreeIsReportedFromTheCacheInTheSameOrder) {
    writeMp3(top + "/b.mp3", MinScanMp3Size);
    writeMp3(top + "/a/one.mp3", MinScanMp3Size);
    writeMp3(top + "/a/deep/two.mp3", MinScanMp3Size + 1);
    test::writeSparseFile(top + "/a/pic.jpg", "", MinMediaSize);
    writeMp3(top + "/z.mp3", MinScanMp3Size + 2);
    // The stamps come after all the writes, because creating a file or folder moves the time of
    // the folder that holds it.
    setMtime(top + "/a/deep", T0);
    setMtime(top + "/a", T0);
    setMtime(top, T0);

    const auto before = opened();
    const auto first = rebuild();
    // Four MP3s are opened for their tags; the picture does not go through the MP3 reader.
    EXPECT_EQ(opened() - before, 4u);
    // MP3s and other media are queued separately and the MP3s are listed first, so pic.jpg comes
    // last although its folder is scanned before z.mp3 is reached.
    const std::vector<std::string> expected{top + "/a/deep/two.mp3", top + "/a/one.mp3", top + "/b.mp3",
                                            top + "/z.mp3", top + "/a/pic.jpg"};
    EXPECT_EQ(first, expected);

    const auto middle = opened();
    // Same files, same order: the cache must reproduce the sequence of the scan and not just its
    // contents.
    EXPECT_EQ(rebuild(), first);
    EXPECT_EQ(opened(), middle) << "a cached rebuild of an unchanged tree opens no media file";
}

TEST_F(ShareCacheBehaviour, NewFileInASubfolderWaitsForItsTopFolderToChange) {
    writeMp3(top + "/top.mp3", MinScanMp3Size);
    writeMp3(top + "/sub/old.mp3", MinScanMp3Size);
    setMtime(top + "/sub", T0);
    setMtime(top, T0);
    rebuild();

    // The subfolder gets a new time while top goes back to T0. The rebuild looks at the time of
    // the shared folder alone, finds it unchanged and reports the two recorded files without
    // looking into sub.
    writeMp3(top + "/sub/new.mp3", MinScanMp3Size + 5);
    setMtime(top + "/sub", T0 + 100);
    setMtime(top, T0);
    auto second = rebuild();
    EXPECT_EQ(std::count(second.begin(), second.end(), top + "/sub/new.mp3"), 0);
    EXPECT_EQ(second.size(), 2u);

    // A new time on top makes the rebuild go down into the tree again, and there it notices that
    // sub has changed too.
    setMtime(top, T0 + 200);
    auto third = rebuild();
    EXPECT_EQ(std::count(third.begin(), third.end(), top + "/sub/new.mp3"), 1);
    EXPECT_EQ(third.size(), 3u);
}

TEST_F(ShareCacheBehaviour, SameSongInTwoFoldersIsSentOnceForTheFirst) {
    // A song counts as the same when both name and size match. Of the four files, only
    // other/Song.mp3 repeats an earlier one; song.mp3 differs in case, and song2.mp3 in name and
    // size.
    const std::string other = env.path("other");
    writeMp3(top + "/Song.mp3", MinScanMp3Size);
    writeMp3(other + "/Song.mp3", MinScanMp3Size);       // same name, same size
    writeMp3(other + "/song.mp3", MinScanMp3Size);       // another name: names compare exactly
    writeMp3(other + "/song2.mp3", MinScanMp3Size + 1);
    env.settings().SharedFolders = {top, other};
    env.settings().publish();
    lib.RebuildShareLibrary();
    EXPECT_EQ(env.pendingEntries(),
              (std::vector<std::string>{top + "/Song.mp3", other + "/song.mp3", other + "/song2.mp3"}));
    auto cache = savedCache();
    std::size_t mp3Records = 0;
    for (auto& p : cache.paths) mp3Records += p->mp3s.size();
    // The duplicate is left out of the cache as well, so a rebuild from the cache cannot bring it
    // back.
    EXPECT_EQ(mp3Records, 3u);
}

// Names that differ only in case are two files here, each with a record of its own.
TEST_F(ShareCacheBehaviour, NamesDifferingOnlyInCaseAreTwoFiles) {
    struct Case {
        const char* name;
        const char* upper;
        const char* lower;
        std::uint64_t upperSize;
        std::uint64_t lowerSize;
    } cases[] = {
        {"MP3s of one size", "A.mp3", "a.mp3", MinScanMp3Size, MinScanMp3Size},
        {"MP3s of two sizes", "A.mp3", "a.mp3", MinScanMp3Size, MinScanMp3Size + 9},
        {"pictures of one size", "P.jpg", "p.jpg", MinMediaSize, MinMediaSize},
        {"pictures of two sizes", "P.jpg", "p.jpg", MinMediaSize, MinMediaSize + 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(top);
        // Every case stamps top with T0, so without a forced rebuild the second case would look
        // unchanged and be answered from the records of the first.
        env.settings().LibraryRebuild = true;
        // The two titles show which file each record was read from, which the names and sizes
        // alone could not when the sizes are equal.
        test::Id3v1 upperTag{"Upper", "", "", "", "", 1};
        test::Id3v1 lowerTag{"Lower", "", "", "", "", 2};
        const bool mp3 = std::string(c.upper).ends_with(".mp3");
        if (mp3) {
            writeMp3(top + "/" + c.upper, c.upperSize, &upperTag);
            writeMp3(top + "/" + c.lower, c.lowerSize, &lowerTag);
        } else {
            test::writeSparseFile(top + "/" + c.upper, "", c.upperSize);
            test::writeSparseFile(top + "/" + c.lower, "", c.lowerSize);
        }
        setMtime(top, T0);
        const std::vector<std::string> both{top + "/" + c.upper, top + "/" + c.lower};
        // The second round finds top still at T0 and takes the cached path, so the lookup by name
        // is tested as well as the scan.
        for (int round = 0; round < 2; ++round) {  // read, then from the library
            SCOPED_TRACE(round);
            env.settings().SharedFolders = {top};
            env.settings().publish();
            lib.RebuildShareLibrary();
            EXPECT_EQ(env.pendingEntries(), both);
            // If one record answered for both names, the title would come out twice. For pictures
            // the sizes do this job, in the cases where they differ.
            if (mp3) EXPECT_EQ(env.pendingMp3s().Title, "Upper|Lower");
            else EXPECT_EQ(env.pendingOthers().Size, std::to_string(c.upperSize) + "|" + std::to_string(c.lowerSize));
            env.emptyBatches();
        }
    }
}

TEST_F(ShareCacheBehaviour, SongMovedOutOfAVanishedFolderIsFoundInItsNewPlace) {
    writeMp3(top + "/top.mp3", MinScanMp3Size);
    writeMp3(top + "/old/song.mp3", MinScanMp3Size + 3);
    setMtime(top + "/old", T0);
    setMtime(top, T0);
    rebuild();

    // At the next rebuild the cache still lists song.mp3, with this very size, under old. That
    // record must not make the moved file count as a duplicate, because its folder no longer
    // exists.
    std::filesystem::create_directories(top + "/new");
    std::filesystem::rename(top + "/old/song.mp3", top + "/new/song.mp3");
    std::filesystem::remove(top + "/old");
    setMtime(top + "/new", T0 + 50);
    setMtime(top, T0 + 50);
    const std::vector<std::string> moved{top + "/new/song.mp3", top + "/top.mp3"};
    EXPECT_EQ(rebuild(), moved);
    // Unchanged since: the whole tree comes from the library, which no longer holds the
    // folder that is gone.
    EXPECT_EQ(rebuild(), moved);
    for (auto& p : savedCache().paths) EXPECT_NE(p->folder, top + "/old");
}

// The song stays recorded where the library has it; the new copy is not recorded or sent,
// however often the tree is rebuilt.
TEST_F(ShareCacheBehaviour, SongCopiedIntoAnEarlierFolderIsSentOnceEveryTime) {
    const std::string later = env.path("later");
    writeMp3(later + "/song.mp3", MinScanMp3Size + 7);
    setMtime(later, T0);
    setMtime(top, T0);
    rebuild({top, later});

    // Same name and size as the recorded song, in the folder that is scanned first. Only top gets
    // a new time, so the record under later still stands and wins.
    writeMp3(top + "/song.mp3", MinScanMp3Size + 7);
    setMtime(top, T0 + 10);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(rebuild({top, later}), (std::vector<std::string>{later + "/song.mp3"}));
    }
}

// The folder scanned later has changed: what its record says is gone, so the song is
// recorded where the scan finds it first.
TEST_F(ShareCacheBehaviour, SongMovedIntoAnEarlierFolderIsRecordedThere) {
    const std::string later = env.path("later");
    writeMp3(later + "/keep.mp3", MinScanMp3Size);
    writeMp3(later + "/song.mp3", MinScanMp3Size + 7);
    setMtime(later, T0);
    setMtime(top, T0);
    rebuild({top, later});

    std::filesystem::rename(later + "/song.mp3", top + "/song.mp3");
    setMtime(top, T0 + 10);
    // This stamp is the difference from the copied song: later now counts as changed, so its old
    // record no longer holds the song for it.
    setMtime(later, T0 + 10);
    const std::vector<std::string> expected{top + "/song.mp3", later + "/keep.mp3"};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(rebuild({top, later}), expected);
    }
}

TEST_F(ShareCacheBehaviour, FolderThatLostItsMediaGetsAnEmptyRecord) {
    writeMp3(top + "/a.mp3", MinScanMp3Size);
    writeMp3(top + "/sub/b.mp3", MinScanMp3Size + 1);
    setMtime(top + "/sub", T0);
    setMtime(top, T0);
    rebuild();
    // One record for top and one for sub.
    ASSERT_EQ(savedCache().paths.size(), 2u);

    std::filesystem::remove(top + "/a.mp3");
    std::filesystem::remove(top + "/sub/b.mp3");
    setMtime(top + "/sub", T0 + 10);
    setMtime(top, T0 + 10);
    EXPECT_TRUE(rebuild().empty());
    ShareCache cache = savedCache();
    // The record of sub is dropped, while the shared folder itself keeps one with its new time and
    // no files.
    ASSERT_EQ(cache.paths.size(), 1u);
    EXPECT_EQ(cache.paths[0]->folder, top);
    EXPECT_EQ(cache.paths[0]->folderTime, static_cast<std::int32_t>(T0 + 10));
    EXPECT_TRUE(cache.paths[0]->mp3s.empty());
    EXPECT_TRUE(cache.paths[0]->media.empty());
}

TEST_F(ShareCacheBehaviour, LibraryRebuildForcesAFullScan) {
    writeMp3(top + "/a.mp3", MinScanMp3Size);
    writeMp3(top + "/sub/b.mp3", MinScanMp3Size + 1);
    setMtime(top, T0);
    const auto first = rebuild();

    // The tree is untouched and top still has its recorded time, so only this flag can explain the
    // two files opened below.
    env.settings().LibraryRebuild = true;
    const auto before = opened();
    EXPECT_EQ(rebuild(), first);
    EXPECT_EQ(opened() - before, 2u);
    // The flag works once: the rebuild that honours it clears it, and later ones use the cache
    // again.
    EXPECT_FALSE(env.settings().LibraryRebuild);
}

TEST_F(ShareCacheBehaviour, EditedTagKeepsItsRecordedValuesWhileTheFolderIsUnchanged) {
    test::Id3v1 tag{"Old", "", "", "", "", 1};
    writeMp3(top + "/a.mp3", MinScanMp3Size, &tag);
    setMtime(top, T0);
    rebuild();
    test::Id3v1 edited{"New", "", "", "", "", 2};
    // The new tag goes into a file of the same name and size, and top is stamped back to T0
    // afterwards. Nothing the rebuild compares has changed, so the recorded title is used.
    test::writeSparseFile(top + "/a.mp3", test::mpeg1Layer3Header(), MinScanMp3Size, test::id3v1Bytes(edited));
    setMtime(top, T0);
    // The steps of rebuild() are written out because that helper empties the batches, and the
    // title has to be read from them.
    env.settings().SharedFolders = {top};
    env.settings().publish();
    lib.RebuildShareLibrary();
    EXPECT_EQ(env.pendingMp3s().Title, "Old");
}

TEST_F(ShareCacheBehaviour, WhatTheFileCannotHoldIsReadAgainEveryTime) {
    // A folder path over 255 bytes cannot be a record; its parent has one and is unchanged.
    std::string deep = top;
    while (deep.size() <= 300) deep += "/" + std::string(40, 'd');
    writeMp3(top + "/a.mp3", MinScanMp3Size);
    writeMp3(deep + "/long.mp3", MinScanMp3Size + 1);
    setMtime(top, T0);
    const auto first = rebuild();
    ASSERT_EQ(first.size(), 2u);
    for (auto& p : savedCache().paths) EXPECT_LE(p->folder.size(), MaxCacheTextLength);

    const auto before = opened();
    EXPECT_EQ(rebuild(), first);
    // At least long.mp3 must be opened again. The test leaves open whether a.mp3 is, hence no
    // exact number.
    EXPECT_GE(opened() - before, 1u);
}

TEST_F(ShareCacheBehaviour, FileOverTwoGigabytesIsSentWithItsSizeEveryTime) {
    writeMp3(top + "/a.mp3", MinScanMp3Size);
    // The file is sparse, so it has this size without filling the disk. 3,000,000,000 is above
    // 2,147,483,647, the largest signed 32-bit value, and the cache keeps sizes in four bytes.
    test::writeSparseFile(top + "/films/big.avi", "RIFF", 3'000'000'000ull);
    setMtime(top + "/films", T0);
    setMtime(top, T0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        env.settings().SharedFolders = {top};
        env.settings().publish();
        lib.RebuildShareLibrary();
        EXPECT_EQ(env.pendingOthers().Name, "big.avi");
        EXPECT_EQ(env.pendingOthers().Size, "3000000000");
        env.emptyBatches();
        // Forced into 32 bits, the size would read back as 3,000,000,000 - 4,294,967,296 =
        // -1,294,967,296. No saved record may hold such a value, yet the second round must still
        // report the full size.
        for (auto& p : savedCache().paths)
            for (auto& m : p->media) EXPECT_GT(m->fileSize, 0);
    }
}

TEST_F(ShareCacheBehaviour, DriveRootIsAlwaysScannedAndNeverCached) {
    const std::string root = env.path("drive");
    // Listing the folder as a drive makes it a root for the scan; otherwise it is an ordinary
    // folder with one song.
    env.setDrives({root});
    writeMp3(root + "/r.mp3", MinScanMp3Size);
    env.settings().SharedFolders = {root};
    env.settings().publish();
    lib.RebuildShareLibrary();
    EXPECT_EQ(env.pendingEntries(), (std::vector<std::string>{root + "/r.mp3"}));
    EXPECT_TRUE(savedCache().paths.empty());
    env.emptyBatches();

    // No time is stamped here: a root has no record to compare with, so its song is opened again
    // on each rebuild.
    const auto before = opened();
    lib.RebuildShareLibrary();
    EXPECT_EQ(opened() - before, 1u);
    EXPECT_EQ(env.pendingEntries().size(), 1u);
}

TEST_F(ShareCacheBehaviour, LinkBackIntoTheTreeIsNotFollowedRoundAndRound) {
    writeMp3(top + "/a.mp3", MinScanMp3Size);
    // Followed blindly, the link would give top/loop/loop and so on without end. The rebuild has
    // to finish and list the song once, under its direct path.
    std::filesystem::create_directory_symlink(top, top + "/loop");
    env.settings().SharedFolders = {top};
    env.settings().publish();
    lib.RebuildShareLibrary();
    EXPECT_EQ(env.pendingEntries(), (std::vector<std::string>{top + "/a.mp3"}));
}

}  // namespace
}  // namespace tdv::library

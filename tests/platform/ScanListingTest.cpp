// The scan's folder listing: the same entries and kinds as the full listing, and the
// size of every file that was asked for.
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TempDir.h"

namespace tdv::platform {
namespace {

// Lists one folder twice, with and without a filter for the sizes wanted, and requires the same
// names and kinds from both. Sizes are then checked against a table for the filtered listing
// alone.
TEST(ScanListing, KindsOfEveryEntryAndTheSizesAskedFor) {
    test::TempDir dir;
    std::ofstream(dir.file("song.mp3"), std::ios::binary) << "12345";
    std::ofstream(dir.file("notes.txt"), std::ios::binary) << "123";
    std::filesystem::create_directory(dir.file("album"));
    // The name passes the filter, yet a FIFO is neither file nor folder, so its size is expected
    // to be 0.
    ASSERT_EQ(::mkfifo(dir.file("pipe.mp3").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("song.mp3", dir.file("link.txt").c_str()), 0);
    ASSERT_EQ(::symlink("album", dir.file("albumlink").c_str()), 0);
    // A link without a target has no kind to report. Seven entries are made here, and six are
    // expected back.
    ASSERT_EQ(::symlink("nowhere", dir.file("broken.mp3").c_str()), 0);

    // The filter chooses whose size is looked up, not what is listed: notes.txt fails it and still
    // appears.
    auto wantMp3 = [](std::string_view name) { return name.ends_with(".mp3"); };
    const auto lean = listDirectory(dir.path(), wantMp3);
    const auto full = listDirectory(dir.path());
    ASSERT_TRUE(lean && full);
    ASSERT_EQ(lean->size(), full->size());
    // Comparing by index also requires both listings to come in the same order.
    for (std::size_t i = 0; i < full->size(); ++i) {
        SCOPED_TRACE((*full)[i].name);
        EXPECT_EQ((*lean)[i].name, (*full)[i].name);
        EXPECT_EQ((*lean)[i].isDirectory, (*full)[i].isDirectory);
        EXPECT_EQ((*lean)[i].isFile, (*full)[i].isFile);
    }
    struct Expect {
        bool isDirectory, isFile;
        std::optional<std::uint64_t> size;  // nullopt: not asked for, so not promised
    };
    // The 5 for link.txt is the size of song.mp3 behind it; the link itself would measure 8, the
    // length of its target's name.
    const std::map<std::string, Expect> expected{
        {"album", {true, false, 0}},
        {"albumlink", {true, false, 0}},
        {"link.txt", {false, true, 5}},  // a link is always followed, so its size is known
        {"notes.txt", {false, true, std::nullopt}},
        {"pipe.mp3", {false, false, 0}},
        {"song.mp3", {false, true, 5}},
    };
    ASSERT_EQ(lean->size(), expected.size()) << "the broken link is left out";
    for (const DirEntry& e : *lean) {
        SCOPED_TRACE(e.name);
        // Stops at an unknown name, for which at() below would throw.
        ASSERT_TRUE(expected.count(e.name));
        const Expect& x = expected.at(e.name);
        EXPECT_EQ(e.isDirectory, x.isDirectory);
        EXPECT_EQ(e.isFile, x.isFile);
        if (x.size) {
            EXPECT_EQ(e.size, *x.size);
        }
    }
    // A path that is no folder gives no list at all, which differs from an empty one.
    EXPECT_FALSE(listDirectory(dir.file("song.mp3"), wantMp3).has_value());
}

}  // namespace
}  // namespace tdv::platform

// The media scan's read-ahead: what it hands the scan must be what the scan would have
// read itself at that moment, or nothing.
#include "library/LibraryPaths.h"
#include "library/ScanReadAhead.h"

#include "support/TempDir.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace tdv::library {
namespace {

namespace fs = std::filesystem;

constexpr MediaFlagSet AllMedia{true, true, true, true};
constexpr std::int64_t T0 = 1'200'000'000;

auto described(const Mp3Info& i) {
    return std::tie(i.frequency, i.bitrate, i.genre, i.title, i.artist, i.album, i.comment, i.year);
}

auto described(const platform::DirEntry& e) {
    return std::tie(e.name, e.isDirectory, e.isFile, e.size, e.modified, e.changedNs);
}

std::vector<std::tuple<std::string, bool, bool, std::uint64_t, std::int64_t, std::int64_t>> described(
    const std::vector<platform::DirEntry>& entries) {
    std::vector<std::tuple<std::string, bool, bool, std::uint64_t, std::int64_t, std::int64_t>> out;
    for (const auto& e : entries) out.emplace_back(described(e));
    return out;
}

ScanReadAhead::Questions askNothing() {
    return {[](const std::string&, std::int32_t) { return false; },
            [](const std::string&, const std::string&, std::uint64_t) { return false; }};
}

void song(const std::string& path, std::uint64_t size, const std::string& title) {
    test::Id3v1 tag{title, "Artist", "Album", "2001", "", 7};
    test::writeMp3(path, size, &tag);
}

platform::DirEntry listed(const std::string& folder, const std::string& name) {
    const auto entries = listMediaFolder(folder, AllMedia);
    for (const auto& e : entries.value_or(std::vector<platform::DirEntry>{}))
        if (e.name == name) return e;
    ADD_FAILURE() << name << " not listed in " << folder;
    return {};
}

// Many folders shared by eight threads: every folder the scan enters and every MP3 it
// reads is there, just as the scan would list and read it.
TEST(ScanReadAhead, EveryFolderAndMp3OfAWideTreeIsReadOnceAsTheScanWouldReadIt) {
    test::TempDir dir;
    std::vector<std::string> folders{dir.path()}, mp3s;
    for (int a = 0; a < 40; ++a) {
        const std::string artist = dir.file("Artist " + std::to_string(a));
        folders.push_back(artist);
        for (int b = 0; b < 3; ++b) {
            const std::string album = artist + "/Album " + std::to_string(b);
            folders.push_back(album);
            for (int t = 0; t < 4; ++t) {
                mp3s.push_back(album + "/" + std::to_string(t) + ".mp3");
                song(mp3s.back(), MinScanMp3Size + static_cast<std::uint64_t>(a * 100 + b * 10 + t), "T" + std::to_string(t));
            }
            test::writeSparseFile(album + "/cover.jpg", "\xFF\xD8\xFF", 150000);
        }
    }
    ScanReadAhead ahead;
    ahead.run(dir.path(), AllMedia, askNothing(), 8);

    for (const std::string& folder : folders) {
        const auto listing = ahead.takeListing(folder, platform::fileStatus(folder));
        ASSERT_TRUE(listing.has_value()) << folder;
        EXPECT_EQ(described(*listing), described(*listMediaFolder(folder, AllMedia))) << folder;
        EXPECT_FALSE(ahead.takeListing(folder, platform::fileStatus(folder))) << "taken twice: " << folder;
    }
    for (const std::string& path : mp3s) {
        const fs::path p(path);
        const platform::DirEntry e = listed(p.parent_path().string(), p.filename().string());
        Mp3Info fromAhead, fromFile;
        const std::optional<bool> accepted = ahead.takeMp3(path, e.size, timesOf(e), fromAhead);
        ASSERT_TRUE(accepted.has_value()) << path;
        EXPECT_EQ(*accepted, ReadMp3Info(path, e.size, false, fromFile)) << path;
        EXPECT_EQ(described(fromAhead), described(fromFile)) << path;
    }
}

struct ChangeCase {
    std::string path;
    bool handed;
};

// The read-ahead of `dir`, checked after `change`: each file and folder handed to the scan
// or not, as the table says.
void expectHanded(const test::TempDir& dir, const std::function<void()>& change, const std::vector<ChangeCase>& mp3s,
                  const std::vector<ChangeCase>& folders) {
    ScanReadAhead ahead;
    ahead.run(dir.path(), AllMedia, askNothing(), 4);
    change();
    for (const ChangeCase& c : mp3s) {
        const fs::path p(c.path);
        const platform::DirEntry e = listed(p.parent_path().string(), p.filename().string());
        Mp3Info fromAhead, fromFile;
        const std::optional<bool> accepted = ahead.takeMp3(c.path, e.size, timesOf(e), fromAhead);
        EXPECT_EQ(accepted.has_value(), c.handed) << c.path;
        if (accepted) {
            EXPECT_EQ(*accepted, ReadMp3Info(c.path, e.size, false, fromFile));
            EXPECT_EQ(described(fromAhead), described(fromFile)) << c.path;
        }
    }
    for (const ChangeCase& c : folders)
        EXPECT_EQ(ahead.takeListing(c.path, platform::fileStatus(c.path)).has_value(), c.handed) << c.path;
}

// A file or folder that changed after it was read ahead is left to the scan, which then
// reads it as it is now.
TEST(ScanReadAhead, WhatChangedSinceTheReadIsNotHandedToTheScan) {
    test::TempDir dir;
    const std::string album = dir.file("Album"), steady = dir.file("Steady"), replaced = dir.file("Replaced");
    const std::string grown = album + "/grown.mp3", retimed = album + "/retimed.mp3", kept = steady + "/kept.mp3";
    song(grown, MinScanMp3Size + 10, "Grown");
    song(retimed, MinScanMp3Size + 20, "Retimed");
    song(kept, MinScanMp3Size + 30, "Kept");
    song(replaced + "/b.mp3", MinScanMp3Size, "B");
    for (const std::string& f : {grown, retimed, kept, album, steady, replaced}) test::setMtime(f, T0);
    expectHanded(
        dir,
        [&] {
            song(grown, MinScanMp3Size + 11, "Grown again");  // a new size: the tag was rewritten
            test::setMtime(grown, T0);
            test::setMtime(retimed, T0 + 1);
            song(album + "/added.mp3", MinScanMp3Size, "Added");
            test::setMtime(album, T0 + 60);
            // Another folder in its place, with the same time.
            fs::rename(replaced, dir.file("Gone"));
            song(replaced + "/b.mp3", MinScanMp3Size, "B");
            test::setMtime(replaced, T0);
        },
        {{grown, false}, {retimed, false}, {kept, true}}, {{steady, true}, {album, false}, {replaced, false}});
    // A folder gone since: the scan finds it gone.
    ScanReadAhead ahead;
    ahead.run(dir.path(), AllMedia, askNothing(), 2);
    fs::remove_all(steady);
    EXPECT_FALSE(ahead.takeListing(steady, platform::fileStatus(steady)));
}

// Changes that keep the size and the modification time (a tag rewritten in place, an
// entry added and the folder's time set back) still move the change time.
TEST(ScanReadAhead, ChangesThatKeepSizeAndTimeAreNotHandedToTheScan) {
    test::TempDir dir;
    const std::string album = dir.file("Album"), rewritten = album + "/rewritten.mp3";
    song(rewritten, MinScanMp3Size + 20, "Rewritten");
    test::setMtime(rewritten, T0);
    test::setMtime(album, T0);
    const std::int64_t before = platform::fileStatus(rewritten).changedNs;
    test::setMtime(rewritten, T0);
    if (platform::fileStatus(rewritten).changedNs == before)
        GTEST_SKIP() << "this file system keeps change times too coarse to tell";
    expectHanded(
        dir,
        [&] {
            song(rewritten, MinScanMp3Size + 20, "Rewritten again");
            test::setMtime(rewritten, T0);
            song(album + "/new.mp3", MinScanMp3Size, "New");
            test::setMtime(album, T0);
        },
        {{rewritten, false}}, {{album, false}});
}

// What the scan will not enter or not read is not touched: a cached rebuild opens no
// media file, read ahead or not.
TEST(ScanReadAhead, FoldersTheScanSkipsAndMp3sItKnowsAreNotOpened) {
    test::TempDir dir;
    song(dir.file("Cached/Album/1.mp3"), MinScanMp3Size, "Cached");
    song(dir.file("Fresh/known.mp3"), MinScanMp3Size + 1, "Known");
    song(dir.file("Fresh/unknown.mp3"), MinScanMp3Size + 2, "Unknown");
    test::writeSparseFile(dir.file("Fresh/small.mp3"), test::mpeg1Layer3Header(), MinScanMp3Size - 1);
    const ScanReadAhead::Questions ask{
        [&](const std::string& folder, std::int32_t) { return folder == dir.file("Cached"); },
        [](const std::string&, const std::string& name, std::uint64_t) { return name == "known.mp3"; }};

    const auto opened = mp3ReaderStats().filesOpened.load();
    ScanReadAhead ahead;
    ahead.run(dir.path(), AllMedia, ask, 4);
    EXPECT_EQ(mp3ReaderStats().filesOpened.load() - opened, 1u) << "only unknown.mp3 is read";

    const std::string cached = dir.file("Cached"), album = dir.file("Cached/Album");
    EXPECT_FALSE(ahead.takeListing(cached, platform::fileStatus(cached)));
    EXPECT_FALSE(ahead.takeListing(album, platform::fileStatus(album)));
    Mp3Info info;
    for (const char* name : {"known.mp3", "small.mp3"}) {
        const platform::DirEntry e = listed(dir.file("Fresh"), name);
        EXPECT_FALSE(ahead.takeMp3(dir.file(std::string("Fresh/") + name), e.size, timesOf(e), info)) << name;
    }

    // A skipped root starts nothing at all.
    ScanReadAhead none;
    none.run(cached, AllMedia, ask, 4);
    EXPECT_EQ(mp3ReaderStats().filesOpened.load() - opened, 1u);
}

// A refused header's text is written when the scan takes the result, in its order,
// not by the thread that read it.
TEST(ScanReadAhead, RefusalTextIsWrittenWhenTheScanTakesTheResult) {
    test::TempDir dir;
    const std::string path = dir.file("reserved.mp3");
    test::writeSparseFile(path, std::string("\xFF\xEB\x90\x00", 4), MinScanMp3Size);
    ScanReadAhead ahead;
    ::testing::internal::CaptureStderr();
    ahead.run(dir.path(), AllMedia, askNothing(), 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    const platform::DirEntry e = listed(dir.path(), "reserved.mp3");
    Mp3Info info;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ahead.takeMp3(path, e.size, timesOf(e), info), std::optional<bool>(false));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error this version is reserved");
}

// A link back up the tree, and a second way into one folder: each folder is read once,
// under whichever path reached it first, and the read-ahead ends.
TEST(ScanReadAhead, LinksIntoTheTreeAreFollowedOnce) {
    test::TempDir dir;
    song(dir.file("a/1.mp3"), MinScanMp3Size, "One");
    fs::create_directory_symlink(dir.path(), dir.file("a/loop"));
    fs::create_directory_symlink(dir.file("a"), dir.file("b"));
    ScanReadAhead ahead;
    ahead.run(dir.path(), AllMedia, askNothing(), 4);
    const std::string a = dir.file("a"), b = dir.file("b");
    const bool viaA = ahead.takeListing(a, platform::fileStatus(a)).has_value();
    const bool viaB = ahead.takeListing(b, platform::fileStatus(b)).has_value();
    EXPECT_NE(viaA, viaB);
    EXPECT_FALSE(ahead.takeListing(dir.file("a/loop"), platform::fileStatus(dir.file("a/loop"))));
}

}  // namespace
}  // namespace tdv::library

// The media scan's read-ahead: what it hands the scan must be what the scan would have
// read itself at that moment, or nothing, and the scan must get every folder however it
// goes through the tree.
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

// The folders under `root` in the order the scan enters them: depth first, by name.
std::vector<std::string> scanOrder(const std::string& root) {
    std::vector<std::string> out{root};
    const std::vector<platform::DirEntry> entries = listMediaFolder(root, AllMedia).value_or(std::vector<platform::DirEntry>{});
    for (const auto& e : entries)
        if (e.isDirectory)
            for (std::string& f : scanOrder(platform::joinPath(root, e.name))) out.push_back(std::move(f));
    return out;
}

// What the read-ahead handed for one folder, checked against reading it now: the same
// listing, and each MP3 of it read as ReadMp3Info reads it. Returns how many MP3s it held.
std::size_t expectAsReadNow(const std::string& folder, const FolderRead& read) {
    EXPECT_EQ(described(read.entries), described(*listMediaFolder(folder, AllMedia))) << folder;
    std::size_t cursor = 0, mp3s = 0;
    for (std::size_t i = 0; i < read.entries.size(); ++i) {
        const platform::DirEntry& e = read.entries[i];
        const Mp3ReadResult* r = read.mp3At(i, cursor);
        const bool wanted = e.isFile && e.size >= MinScanMp3Size && ClassifyMedia(e.name, AllMedia) == MediaKind::M;
        EXPECT_EQ(r != nullptr, wanted) << folder << "/" << e.name;
        if (!r) continue;
        ++mp3s;
        Mp3Info now;
        EXPECT_EQ(r->accepted, ReadMp3Info(platform::joinPath(folder, e.name), e.size, false, now)) << e.name;
        EXPECT_EQ(described(r->info), described(now)) << e.name;
    }
    return mp3s;
}


// A tree far larger than the folders the threads may hold at once, taken in the scan's
// order by eight threads: every folder and every MP3 is handed, as reading it now gives.
TEST(ScanReadAhead, EveryFolderOfALargeTreeIsHandedInTheScansOrderAsReadNow) {
    test::TempDir dir;
    std::size_t expectedMp3s = 0;
    for (int a = 0; a < 30; ++a) {
        const std::string artist = dir.file("Artist " + std::to_string(a));
        for (int b = 0; b < 5; ++b) {
            const std::string album = artist + "/Album " + std::to_string(b);
            for (int t = 0; t < 3; ++t) {
                song(album + "/" + std::to_string(t) + ".mp3", MinScanMp3Size + static_cast<std::uint64_t>(a * 100 + b * 10 + t),
                     "T" + std::to_string(t));
                ++expectedMp3s;
            }
            test::writeSparseFile(album + "/cover.jpg", "\xFF\xD8\xFF", 150000);
            test::writeSparseFile(album + "/small.mp3", test::mpeg1Layer3Header(), MinScanMp3Size - 1);
        }
    }
    const std::vector<std::string> folders = scanOrder(dir.path());
    ASSERT_GT(folders.size(), ScanReadAhead::MaxWaitingFolders * 2);
    const ScanReadAhead::Questions ask = askNothing();
    ScanReadAhead ahead(dir.path(), AllMedia, ask, 8);
    std::size_t mp3s = 0, handed = 0;
    for (const std::string& folder : folders) {
        ahead.waitWhileReading();
        auto read = ahead.take(folder, platform::fileStatus(folder));
        EXPECT_FALSE(ahead.take(folder, platform::fileStatus(folder))) << "taken twice: " << folder;
        if (read) {
            ++handed;
        } else {
            // Not read yet: the scan reads it itself and tells what lies below.
            read.emplace();
            read->entries = *listMediaFolder(folder, AllMedia);
            std::vector<std::string> below;
            for (const auto& e : read->entries)
                if (e.isDirectory) below.push_back(platform::joinPath(folder, e.name));
            ahead.scanListed(folder, below);
            for (const auto& e : read->entries)
                if (e.isFile && e.size >= MinScanMp3Size && ClassifyMedia(e.name, AllMedia) == MediaKind::M) ++mp3s;
            continue;
        }
        mp3s += expectAsReadNow(folder, *read);
    }
    EXPECT_EQ(mp3s, expectedMp3s);
    EXPECT_GT(handed, folders.size() / 2) << "of " << folders.size();
}

// The scan may get to a folder before any thread has: it reads that one itself, tells
// what it found below, and the threads go on under it.
TEST(ScanReadAhead, FoldersTheScanListedItselfAreReadBelow) {
    test::TempDir dir;
    song(dir.file("a/b/1.mp3"), MinScanMp3Size, "One");
    song(dir.file("a/c/2.mp3"), MinScanMp3Size + 1, "Two");
    // The root read ahead with its listing changed after: the scan lists it itself.
    const ScanReadAhead::Questions ask = askNothing();
    ScanReadAhead ahead(dir.path(), AllMedia, ask, 2);
    ahead.waitWhileReading();
    const platform::FileStatus listedAt = platform::fileStatus(dir.path());
    platform::FileStatus changed = listedAt;
    changed.changedNs += 1;
    EXPECT_FALSE(ahead.take(dir.path(), changed));
    ahead.scanListed(dir.path(), {dir.file("a")});
    for (const std::string& folder : {dir.file("a"), dir.file("a/b"), dir.file("a/c")}) {
        const auto read = ahead.take(folder, platform::fileStatus(folder));
        ASSERT_TRUE(read.has_value()) << folder;
        expectAsReadNow(folder, *read);
    }
}

// A folder that changed after it was read ahead is left to the scan, which then reads
// it as it is now; folders that did not change are handed.
TEST(ScanReadAhead, WhatChangedSinceTheReadIsNotHandedToTheScan) {
    test::TempDir dir;
    const std::string album = dir.file("Album"), steady = dir.file("Steady"), replaced = dir.file("Replaced"),
                      gone = dir.file("Gone"), retouched = dir.file("Retouched");
    song(album + "/a.mp3", MinScanMp3Size + 10, "A");
    song(steady + "/kept.mp3", MinScanMp3Size + 30, "Kept");
    song(replaced + "/b.mp3", MinScanMp3Size, "B");
    song(gone + "/c.mp3", MinScanMp3Size, "C");
    song(retouched + "/d.mp3", MinScanMp3Size, "D");
    for (const std::string& f : {album, steady, replaced, gone, retouched}) test::setMtime(f, T0);
    const ScanReadAhead::Questions ask = askNothing();
    ScanReadAhead ahead(dir.path(), AllMedia, ask, 4);
    ahead.waitWhileReading();
    ASSERT_TRUE(ahead.take(dir.path(), platform::fileStatus(dir.path())));
    ahead.waitWhileReading();
    song(album + "/added.mp3", MinScanMp3Size, "Added");
    test::setMtime(album, T0 + 60);
    fs::rename(replaced, dir.file("Elsewhere"));
    song(replaced + "/b.mp3", MinScanMp3Size, "B");
    test::setMtime(replaced, T0);  // another folder in its place, with the same time
    fs::remove_all(gone);
    // An entry added and the folder's time set back: the change time still moves.
    const std::int64_t before = platform::fileStatus(retouched).changedNs;
    song(retouched + "/e.mp3", MinScanMp3Size, "E");
    test::setMtime(retouched, T0);
    const bool changeTimeMoved = platform::fileStatus(retouched).changedNs != before;

    for (const std::string& f : {album, replaced, gone}) EXPECT_FALSE(ahead.take(f, platform::fileStatus(f))) << f;
    if (changeTimeMoved) {
        EXPECT_FALSE(ahead.take(retouched, platform::fileStatus(retouched)));
    }
    const auto kept = ahead.take(steady, platform::fileStatus(steady));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(expectAsReadNow(steady, *kept), 1u);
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
    {
        ScanReadAhead ahead(dir.path(), AllMedia, ask, 4);
        ahead.waitWhileReading();
        const std::string cached = dir.file("Cached"), album = dir.file("Cached/Album"), fresh = dir.file("Fresh");
        ASSERT_TRUE(ahead.take(dir.path(), platform::fileStatus(dir.path())));
        EXPECT_FALSE(ahead.take(cached, platform::fileStatus(cached)));
        EXPECT_FALSE(ahead.take(album, platform::fileStatus(album)));
        const auto read = ahead.take(fresh, platform::fileStatus(fresh));
        ASSERT_TRUE(read.has_value());
        ASSERT_EQ(read->mp3s.size(), 1u);
        EXPECT_EQ(read->entries[read->mp3s[0].first].name, "unknown.mp3");
    }
    EXPECT_EQ(mp3ReaderStats().filesOpened.load() - opened, 1u) << "only unknown.mp3 is read";

    // A skipped root reads nothing at all.
    {
        ScanReadAhead none(dir.file("Cached"), AllMedia, ask, 4);
        none.waitWhileReading();
        EXPECT_FALSE(none.take(dir.file("Cached"), platform::fileStatus(dir.file("Cached"))));
    }
    EXPECT_EQ(mp3ReaderStats().filesOpened.load() - opened, 1u);
}

// A refused header among good ones: its text is kept for the scan to write in its order,
// never written by the thread that read it, and the files around it are read as ever.
TEST(ScanReadAhead, ARefusedFileIsKeptWithItsTextAndLosesNoOther) {
    test::TempDir dir;
    song(dir.file("a.mp3"), MinScanMp3Size, "A");
    test::writeSparseFile(dir.file("b reserved.mp3"), std::string("\xFF\xEB\x90\x00", 4), MinScanMp3Size);
    test::writeSparseFile(dir.file("c empty.mp3"), "", MinScanMp3Size);  // all hole: no header at all
    song(dir.file("d.mp3"), MinScanMp3Size + 1, "D");
    const ScanReadAhead::Questions ask = askNothing();
    ::testing::internal::CaptureStderr();
    std::optional<FolderRead> read;
    {
        ScanReadAhead ahead(dir.path(), AllMedia, ask, 2);
        ahead.waitWhileReading();
        read = ahead.take(dir.path(), platform::fileStatus(dir.path()));
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->mp3s.size(), 4u);
    ::testing::internal::CaptureStderr();  // reading it again now writes the refusal
    EXPECT_EQ(expectAsReadNow(dir.path(), *read), 4u);
    ::testing::internal::GetCapturedStderr();
    const std::vector<bool> accepted{read->mp3s[0].second.accepted, read->mp3s[1].second.accepted,
                                     read->mp3s[2].second.accepted, read->mp3s[3].second.accepted};
    EXPECT_EQ(accepted, (std::vector<bool>{true, false, false, true}));
    ASSERT_NE(read->mp3s[1].second.refusalText, nullptr);
    EXPECT_STREQ(read->mp3s[1].second.refusalText, "Error this version is reserved");
    EXPECT_EQ(read->mp3s[2].second.refusalText, nullptr);
}

// A link back up the tree is not followed round and round; a second way into one folder
// is read under each path, as the scan enters both.
TEST(ScanReadAhead, LinksBackUpTheTreeAreNotFollowed) {
    test::TempDir dir;
    song(dir.file("a/1.mp3"), MinScanMp3Size, "One");
    fs::create_directory_symlink(dir.path(), dir.file("a/loop"));
    fs::create_directory_symlink(dir.file("a"), dir.file("b"));
    const ScanReadAhead::Questions ask = askNothing();
    ScanReadAhead ahead(dir.path(), AllMedia, ask, 4);
    ahead.waitWhileReading();
    for (const std::string& f : {dir.path(), dir.file("a"), dir.file("b")})
        EXPECT_TRUE(ahead.take(f, platform::fileStatus(f))) << f;
    for (const std::string& f : {dir.file("a/loop"), dir.file("b/loop")})
        EXPECT_FALSE(ahead.take(f, platform::fileStatus(f))) << f;
}

}  // namespace
}  // namespace tdv::library

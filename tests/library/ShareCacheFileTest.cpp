// The "tdvCache.dat" file, checked against bytes laid out by hand from its format.
#include "library/ShareCache.h"
#include "library/ShareLibrary.h"
#include "platform/Files.h"

#include "LibraryTestEnv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

namespace tdv::library {
namespace {

// Builds a 32-bit number low byte first, whatever the byte order of the machine: 1000 is 0x3E8 and
// becomes E8 03 00 00. A negative time must be cast to unsigned by the caller, so -5 is laid out
// as FB FF FF FF.
std::string le32(std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}
// A text field carries no length; the CR LF after it is what ends it.
std::string text(const std::string& t) { return t + "\r\n"; }

// The explicit length 6 keeps the zero bytes, at which a plain C string would stop. The bytes 0A
// 00 are the length of the ten-letter name that follows, so the header is 16 bytes, and tests
// below change single bytes by index.
const std::string Header = std::string("\xFF\xFF\x01\x00\x0A\x00", 6) + "ShareCache";

// One record with both lists filled: folder, folder time, MP3 count, MP3s, media count, media.
// Each media entry has its kind as a single letter between name and size. The whole record is 114
// bytes.
std::string firstFolder() {
    return text("/music/a") + le32(1000) + le32(1) +
           // MP3: six texts, then frequency, bitrate, genre, size
           text("song.mp3") + text("Title") + text("Artist") + text("Album") + text("Comment") + text("1999") +
           le32(44100) + le32(128) + le32(17) + le32(600000) +
           le32(2) + text("pic.jpg") + "I" + le32(200000) + text("clip.avi") + "V" + le32(150000);
}

// The smallest kind of record, with both counts zero, and a negative time to show that times are
// read back signed.
std::string secondFolder() {
    return text("/music/b") + le32(static_cast<std::uint32_t>(-5)) + le32(0) + le32(0);
}

// The record count stands right after the header, so it has to match the number of records
// appended here.
std::string fixture() { return Header + le32(2) + firstFolder() + secondFolder(); }

std::string readAll(const std::string& path) { return platform::readFile(path).value_or("<missing>"); }

// Puts raw bytes at the cache path, so that load and save are tested against the format and not
// against each other. The env member must stay above lib, since members are initialised in order
// and lib is bound through env.
class ShareCacheFile : public ::testing::Test {
protected:
    test::LibraryTestEnv env;
    ShareLibrary& lib = env.library();
    void writeCache(const std::string& bytes) { platform::writeFileAtomic(env.cacheFile(), bytes); }
    // The pointer is good only between a load and the save that ends it; after the save this gives
    // null. Ask again after each load.
    ShareCache* currentShareCache() { return lib.cache().currentShareCache(); }
};

TEST_F(ShareCacheFile, FixtureReadsAndWritesBackByteForByte) {
    writeCache(fixture());
    lib.LoadShareCache();
    ShareCache* cache = currentShareCache();
    // Stops the test here on null, because the lines below go through the pointer.
    ASSERT_NE(cache, nullptr);
    ASSERT_EQ(cache->paths.size(), 2u);
    const ShareCache::Path& a = *cache->paths[0];
    EXPECT_EQ(a.folder, "/music/a");
    EXPECT_EQ(a.folderTime, 1000);
    ASSERT_EQ(a.mp3s.size(), 1u);
    const ShareCache::MP3& m = *a.mp3s[0];
    EXPECT_EQ(m.fileName, "song.mp3");
    EXPECT_EQ(m.title, "Title");
    EXPECT_EQ(m.artist, "Artist");
    EXPECT_EQ(m.album, "Album");
    EXPECT_EQ(m.comment, "Comment");
    EXPECT_EQ(m.year, "1999");
    EXPECT_EQ(m.frequency, 44100);
    EXPECT_EQ(m.bitrate, 128);
    EXPECT_EQ(m.genre, 17);
    EXPECT_EQ(m.fileSize, 600000);
    ASSERT_EQ(a.media.size(), 2u);
    EXPECT_EQ(a.media[0]->fileName, "pic.jpg");
    EXPECT_EQ(a.media[0]->kind, MediaKind::I);
    EXPECT_EQ(a.media[0]->fileSize, 200000);
    EXPECT_EQ(a.media[1]->kind, MediaKind::V);
    EXPECT_EQ(cache->paths[1]->folder, "/music/b");
    EXPECT_EQ(cache->paths[1]->folderTime, -5);
    // The save also lets go of the loaded library, so cache, a and m must not be used after this
    // line.
    lib.SaveShareCache();
    EXPECT_EQ(currentShareCache(), nullptr);
    EXPECT_EQ(readAll(env.cacheFile()), fixture());
}

// An empty library of ours is kept as it is; a file that is not ours is deleted.
// Either way the library starts empty.
TEST_F(ShareCacheFile, EmptyLibrariesAreKeptForeignFilesDeleted) {
    // Each of these three differs from a good file in one header byte: index 2 is the low byte of
    // the schema, 4 the low byte of the name length, and 15 the last letter of the name.
    std::string schema2 = fixture();
    schema2[2] = 2;
    std::string otherClass = fixture();
    otherClass[15] = 'X';
    std::string otherLength = fixture();
    otherLength[4] = 9;
    struct Case {
        const char* name;
        std::string bytes;
        bool ours;
    } cases[] = {
        {"header only", Header, true},
        {"zero count", Header + le32(0), true},
        {"schema 2", schema2, false},
        {"class name", otherClass, false},
        {"class name length", otherLength, false},
        {"shorter than the header", Header.substr(0, 10), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeCache(c.bytes);
        lib.LoadShareCache();
        ASSERT_NE(currentShareCache(), nullptr);
        EXPECT_TRUE(currentShareCache()->paths.empty());
        EXPECT_EQ(platform::fileExists(env.cacheFile()), c.ours);
        lib.SaveShareCache();
        // Both kept files end up as the same 20 bytes. The bare header gains its four-byte zero
        // count, while the zero-count file already has that form.
        if (c.ours) {
            EXPECT_EQ(readAll(env.cacheFile()), Header + le32(0));
        }
    }
}

TEST_F(ShareCacheFile, BodyCutShortKeepsTheCompleteRecords) {
    const std::string whole = fixture();
    // This is 16 header bytes, 4 count bytes and the 114 of the first record, so 134 out of 156 in
    // the whole fixture.
    const std::size_t firstEnd = Header.size() + 4 + firstFolder().size();
    // Cut inside the second record, right after the first, and inside the first.
    struct Case {
        std::size_t length;
        std::size_t records;
    } cases[] = {
        {whole.size() - 1, 1},
        {firstEnd, 1},
        {firstEnd + 3, 1},
        {firstEnd - 1, 0},
        {Header.size() + 4 + 12, 0},
        {Header.size() + 2, 0},
    };
    // A record counts only when its last byte is there. At 133 bytes just one byte of the clip's
    // size is missing and the record is dropped; at 134 it is kept, though the count still
    // promises two. Length 32 ends halfway through the first folder time, and 18 inside the count
    // itself.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        writeCache(whole.substr(0, c.length));
        lib.LoadShareCache();
        ASSERT_EQ(currentShareCache()->paths.size(), c.records);
        if (c.records == 1) {
            EXPECT_EQ(currentShareCache()->paths[0]->media.size(), 2u);
        }
        // The header is intact in each case, so a cut file is still treated as ours and not
        // deleted.
        EXPECT_TRUE(platform::fileExists(env.cacheFile()));
        lib.SaveShareCache();
    }
}

TEST_F(ShareCacheFile, MissingFileGivesAnEmptyLibrary) {
    lib.LoadShareCache();
    ASSERT_NE(currentShareCache(), nullptr);
    EXPECT_TRUE(currentShareCache()->paths.empty());
    lib.SaveShareCache();
    EXPECT_EQ(readAll(env.cacheFile()), Header + le32(0));
}

// Whatever sits at the cache path without being a regular file is no cache, and reading
// it never waits: the save then puts a real file in its place where it can.
TEST_F(ShareCacheFile, AnythingButARegularFileIsNoCache) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        bool replacedBySave;
    } cases[] = {
        {"FIFO without a writer", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, true},
        {"link to a device", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }, true},
        {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before leaves something at the path, and neither mkfifo nor create_symlink
        // replaces what is there. For a link, remove_all takes away the link and not the device.
        std::filesystem::remove_all(env.cacheFile());
        c.make(env.cacheFile());
        // Starts at 1 so that a load that doesn't get as far as the assignment can't pass for one
        // that found no records.
        std::size_t records = 1;
        // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero has no
        // end, so a load that simply opened and read the path would hang here.
        EXPECT_TRUE(test::endsWithoutWaitingOn({env.cacheFile()}, [&] {
            lib.LoadShareCache();
            records = currentShareCache()->paths.size();
            lib.SaveShareCache();
        })) << "the load waits on what is at the cache path";
        EXPECT_EQ(records, 0u);
        if (c.replacedBySave)
            EXPECT_EQ(readAll(env.cacheFile()), Header + le32(0));
        else
            EXPECT_TRUE(std::filesystem::is_directory(env.cacheFile()));
    }
}

// A save killed half-way leaves its temp file; the next load clears them away.
TEST_F(ShareCacheFile, TempFilesOfAnInterruptedSaveAreRemovedAtLoad) {
    writeCache(fixture());
    const std::vector<std::string> leftovers{env.cacheFile() + ".tmp-Ab12Cd", env.cacheFile() + ".tmp-xYz789"};
    for (const std::string& t : leftovers) platform::writeFileAtomic(t, "half a cache");
    // Has the same suffix as a leftover but another name in front, so a cleanup that went by the
    // suffix alone would fail the check below.
    const std::string unrelated = env.path("home/notes.tmp-Ab12Cd");
    platform::writeFileAtomic(unrelated, "not ours");
    lib.LoadShareCache();
    EXPECT_EQ(currentShareCache()->paths.size(), 2u);
    lib.SaveShareCache();
    for (const std::string& t : leftovers) EXPECT_FALSE(platform::fileExists(t)) << t;
    EXPECT_TRUE(platform::fileExists(unrelated));
    EXPECT_EQ(readAll(env.cacheFile()), fixture());
}

TEST_F(ShareCacheFile, RebuildFlagDeletesTheFileAndIsCleared) {
    writeCache(fixture());
    env.settings().LibraryRebuild = true;
    lib.LoadShareCache();
    EXPECT_TRUE(currentShareCache()->paths.empty());
    EXPECT_FALSE(platform::fileExists(env.cacheFile()));
    // The load clears the flag itself; if it stayed set, the next load would delete the newly
    // saved library too.
    EXPECT_FALSE(env.settings().LibraryRebuild);
    lib.SaveShareCache();
}

TEST(ShareCacheText, FieldTerminatorsAndTheLengthLimit) {
    // The time 7 directly after the folder field is the marker: it reads back as 7 only if the
    // field ended at exactly the right byte.
    auto oneFolder = [](const std::string& folderField) {
        return Header + le32(1) + folderField + le32(7) + le32(0) + le32(0);
    };
    struct Case {
        const char* name;
        std::string field;
        std::optional<std::string> folder;  // nullopt: the record is not complete
    } cases[] = {
        {"CR LF", "/a\r\n", "/a"},
        {"LF alone", "/a\n", "/a"},
        {"CR drops the next byte", "/a\rZ", "/a"},
        {"255 bytes", std::string(255, 'x') + "\r\n", std::string(255, 'x')},
        // 256 bytes: cut at 255; the 256th begins the next field, so the numbers after it are off.
        {"256 bytes", std::string(256, 'x') + "\r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cache = ShareCache::deserialize(oneFolder(c.field));
        ASSERT_TRUE(cache.has_value());
        if (!c.folder) {
            // Either outcome is accepted. With the 256th x starting the time, its four bytes are
            // x, CR, LF and 07, which is 0x070A0D78 and not 7.
            EXPECT_TRUE(cache->paths.empty() || cache->paths[0]->folderTime != 7);
            continue;
        }
        ASSERT_EQ(cache->paths.size(), 1u);
        EXPECT_EQ(cache->paths[0]->folder, *c.folder);
        EXPECT_EQ(cache->paths[0]->folderTime, 7);
    }
    // Writing has to follow the limits of reading: a longer text would be cut, and a CR or LF
    // inside would end the field early and shift everything after it.
    EXPECT_TRUE(storableCacheText(std::string(255, 'x')));
    EXPECT_FALSE(storableCacheText(std::string(256, 'x')));
    EXPECT_FALSE(storableCacheText("a\nb"));
    EXPECT_FALSE(storableCacheText("a\rb"));
}

// Whether the bytes are exactly what writing their records gives again decides whether a
// save that changed nothing may leave the file alone.
TEST(ShareCacheText, BytesAreKnownAsWrittenOnlyWhenWritingGivesThemBack) {
    struct Case {
        const char* name;
        std::string bytes;
        bool asWritten;
    } cases[] = {
        {"as written", fixture(), true},
        {"an empty library", Header + le32(0), true},
        {"a 255-byte field", Header + le32(1) + text(std::string(255, 'x')) + le32(7) + le32(0) + le32(0), true},
        {"LF alone", Header + le32(1) + "/a\n" + le32(7) + le32(0) + le32(0), false},
        {"CR and another byte", Header + le32(1) + "/a\rZ" + le32(7) + le32(0) + le32(0), false},
        {"a 255-byte field without its line end", Header + le32(1) + std::string(255, 'x') + "Q" + le32(7) + le32(0) + le32(0), false},
        {"bytes after the last record", fixture() + "x", false},
        {"cut short", fixture().substr(0, fixture().size() - 1), false},
        {"more records counted than held", Header + le32(3) + firstFolder() + secondFolder(), false},
        {"no count at all", Header, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected answer, so a deserialize that left the flag
        // untouched would fail.
        bool asWritten = !c.asWritten;
        auto cache = ShareCache::deserialize(c.bytes, &asWritten);
        ASSERT_TRUE(cache.has_value());
        EXPECT_EQ(asWritten, c.asWritten);
        // Checks the flag against its definition by really writing the records, so a wrong entry
        // in the table shows up as well.
        EXPECT_EQ(cache->serialize() == c.bytes, c.asWritten) << "the flag says what writing gives back";
    }
    // For a foreign file there is no cache to return, and the flag must still be set to false, so
    // it starts as true.
    bool asWritten = true;
    EXPECT_FALSE(ShareCache::deserialize("foreign", &asWritten));
    EXPECT_FALSE(asWritten);
}

// A save after a load that changed nothing leaves a file as written alone; one in
// another form of the same records, or after any change, is written anew.
TEST_F(ShareCacheFile, SaveWritesOnlyWhatChanged) {
    // The same record as secondFolder but with a bare LF. Nothing changes between load and save,
    // yet the file must be rewritten because its bytes are not in the written form.
    const std::string lfOnly = Header + le32(1) + "/music/b\n" + le32(static_cast<std::uint32_t>(-5)) + le32(0) + le32(0);
    writeCache(lfOnly);
    lib.LoadShareCache();
    lib.SaveShareCache();
    EXPECT_EQ(readAll(env.cacheFile()), Header + le32(1) + secondFolder()) << "written as this program writes it";

    writeCache(fixture());
    // Comparing contents can't show whether a save took place, since a rewrite would give
    // identical bytes. A file put in place of the old one would have another inode number.
    struct stat before{};
    ASSERT_EQ(::stat(env.cacheFile().c_str(), &before), 0);
    lib.LoadShareCache();
    lib.SaveShareCache();
    struct stat after{};
    ASSERT_EQ(::stat(env.cacheFile().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "not replaced";
    EXPECT_EQ(readAll(env.cacheFile()), fixture());

    lib.LoadShareCache();
    // A new folder makes the count go from 2 to 3, which is proof enough that this save wrote the
    // file.
    lib.cache().RecordEmptyFolder("/music/c");
    lib.SaveShareCache();
    EXPECT_EQ(readAll(env.cacheFile()).substr(0, Header.size() + 4), Header + le32(3));
}

// What the reading threads are told about the library: the records as loaded (a copy
// taken while they were indexed), then, once the scan has changed them, the records as
// they are now; a copy handed out earlier keeps answering as it did.
TEST_F(ShareCacheFile, ReadAheadIsToldOfTheRecordsAsTheyAreWhenItStarts) {
    writeCache(fixture());
    lib.LoadShareCache();
    const ScanReadAhead::Questions asLoaded = lib.cache().readAheadQuestions();
    // The song is asked for under a folder that has no record: name and size alone decide, and one
    // byte more in size makes it unknown.
    EXPECT_TRUE(asLoaded.knowsMp3("/elsewhere", "song.mp3", 600000));
    EXPECT_FALSE(asLoaded.knowsMp3("/elsewhere", "song.mp3", 600001));
    // A folder is skipped only while its time equals the recorded one, and this holds for the
    // empty folder with its negative time too.
    EXPECT_TRUE(asLoaded.skipsFolder("/music/a", 1000));
    EXPECT_FALSE(asLoaded.skipsFolder("/music/a", 1001));
    EXPECT_TRUE(asLoaded.skipsFolder("/music/b", -5));

    lib.cache().RecordEmptyFolder("/music/a");  // its song and its time are gone
    const ScanReadAhead::Questions changed = lib.cache().readAheadQuestions();
    EXPECT_FALSE(changed.knowsMp3("/elsewhere", "song.mp3", 600000));
    EXPECT_FALSE(changed.skipsFolder("/music/a", 1000));
    EXPECT_TRUE(changed.skipsFolder("/music/b", -5));
    EXPECT_TRUE(asLoaded.knowsMp3("/elsewhere", "song.mp3", 600000)) << "as it was when handed out";
    lib.SaveShareCache();
    // The save has dropped the library by now, so the handed-out questions must own their data and
    // not point into it.
    EXPECT_TRUE(asLoaded.skipsFolder("/music/a", 1000)) << "valid after the library is gone";
}

TEST(ShareCacheText, UnknownMediaKindEndsTheBody) {
    // The second record is complete in length, and only its kind letter Q is unknown. It is
    // dropped whole, while the record before it stays and the result is still a cache, not a
    // refusal.
    const std::string bytes = Header + le32(2) + secondFolder() + text("/c") + le32(1) + le32(0) + le32(1) +
                              text("x.jpg") + "Q" + le32(200000);
    auto cache = ShareCache::deserialize(bytes);
    ASSERT_TRUE(cache.has_value());
    ASSERT_EQ(cache->paths.size(), 1u);
    EXPECT_EQ(cache->paths[0]->folder, "/music/b");
}

}  // namespace
}  // namespace tdv::library

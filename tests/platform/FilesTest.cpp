/*
 * Checks the file helpers against a real temporary folder: status, listing, creating, renaming,
 * whole-file reads, atomic writes and the File class with its open modes. Small helpers prepare
 * files and read back names and permission bits, so that results are judged by what is on disk as
 * well as by return values. The two path functions at the end work on text alone and are tested
 * from tables without touching the disk.
 */
#include "platform/Files.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TempDir.h"

namespace tdv::platform {
namespace {

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller looks at it.
void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A listing that fails looks like an empty folder here. Tests that care about the difference call
// listDirectory themselves.
std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> result;
    for (const DirEntry& e : listDirectory(folder).value_or(std::vector<DirEntry>{})) result.push_back(e.name);
    return result;
}

unsigned permissions(const std::string& path) {
    struct stat sb{};
    ::stat(path.c_str(), &sb);
    // The mask drops the file type and keeps the permission bits together with setuid, setgid and
    // sticky.
    return sb.st_mode & 07777;
}

class FilesTest : public ::testing::Test {
protected:
    test::TempDir dir;
};

TEST_F(FilesTest, StatusOfFileFolderAndNothing) {
    put(dir.file("f"), "12345");
    const FileStatus f = fileStatus(dir.file("f"));
    EXPECT_TRUE(f.exists);
    EXPECT_FALSE(f.isDirectory);
    EXPECT_EQ(f.size, 5u);
    // The threshold is there to catch a time that was left at zero.
    EXPECT_GT(f.modified, 1000000000);
    EXPECT_TRUE(isDirectory(dir.path()));
    EXPECT_FALSE(fileExists(dir.file("missing")));
    EXPECT_FALSE(isDirectory(dir.file("f")));
    ASSERT_EQ(::symlink(dir.file("f").c_str(), dir.file("link").c_str()), 0);
    EXPECT_EQ(fileStatus(dir.file("link")).size, 5u) << "links are followed";
}

TEST_F(FilesTest, ListingIsSortedByBytesAndFollowsLinks) {
    put(dir.file("b"), "bb");
    put(dir.file("a"), "a");
    put(dir.file("C"), "");
    put(dir.file("\xC3\xA9t\xC3\xA9"), "");
    ASSERT_TRUE(makeDirectory(dir.file("d")));
    // Relative link targets are resolved from the folder holding the link, so "b" means the file
    // beside it.
    ASSERT_EQ(::symlink("b", dir.file("link").c_str()), 0);
    ASSERT_EQ(::symlink("d", dir.file("dirlink").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", dir.file("broken").c_str()), 0);

    const auto entries = listDirectory(dir.path());
    ASSERT_TRUE(entries.has_value());
    // Bytes compare as unsigned values: "C" (0x43) comes before "a" (0x61), and the name starting
    // with 0xC3 comes last. The link whose target does not exist is left out.
    const std::vector<std::string> expected{"C", "a", "b", "d", "dirlink", "link", "\xC3\xA9t\xC3\xA9"};
    EXPECT_EQ(names(dir.path()), expected);
    for (const DirEntry& e : *entries) {
        if (e.name == "link") {
            EXPECT_FALSE(e.isDirectory);
            // This is the size of the target's two bytes. The link's own text "b" would give 1.
            EXPECT_EQ(e.size, 2u);
        }
        if (e.name == "dirlink" || e.name == "d") {
            EXPECT_TRUE(e.isDirectory);
        }
        if (e.name == "b") {
            EXPECT_EQ(e.size, 2u);
        }
    }
}

TEST_F(FilesTest, ListingFailsForWhatIsNoFolder) {
    put(dir.file("f"), "x");
    EXPECT_FALSE(listDirectory(dir.file("missing")).has_value());
    EXPECT_FALSE(listDirectory(dir.file("f")).has_value());
    ASSERT_TRUE(makeDirectory(dir.file("empty")));
    const auto empty = listDirectory(dir.file("empty"));
    // An empty folder gives a list without entries, which callers can tell from a failure.
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST_F(FilesTest, MakeDirectoriesCreatesParents) {
    const std::string deep = dir.file("a/b/c/d");
    EXPECT_TRUE(makeDirectories(deep));
    EXPECT_TRUE(isDirectory(deep));
    EXPECT_TRUE(makeDirectories(deep)) << "existing folders are success";
    // Doubled and trailing slashes must not lead to attempts to create a folder with an empty
    // name.
    EXPECT_TRUE(makeDirectories(dir.file("x//y/")));
    EXPECT_TRUE(isDirectory(dir.file("x/y")));
    EXPECT_TRUE(makeDirectory(deep));
    put(dir.file("file"), "");
    EXPECT_FALSE(makeDirectories(dir.file("file/sub")));
    // The path exists, but as a file. Taking "already exists" for success without checking the
    // kind would pass here wrongly.
    EXPECT_FALSE(makeDirectory(dir.file("file")));
}

TEST_F(FilesTest, RemoveAndRename) {
    put(dir.file("a"), "1");
    EXPECT_TRUE(renameFile(dir.file("a"), dir.file("b")));
    EXPECT_FALSE(fileExists(dir.file("a")));
    EXPECT_EQ(readFile(dir.file("b")), "1");
    EXPECT_TRUE(removeFile(dir.file("b")));
    EXPECT_FALSE(removeFile(dir.file("b")));
}

TEST_F(FilesTest, ReadFileHonoursTheLimit) {
    std::string data(100000, '\0');
    // The cast keeps the low eight bits, so the contents cycle through all 256 byte values, zero
    // included. A read that treated the data as text would be caught.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i);
    put(dir.file("f"), data);
    EXPECT_EQ(readFile(dir.file("f")), data);
    // Reaching the limit cuts the result short and is not a failure. A limit of 0 gives an empty
    // string, which still differs from the missing file below.
    EXPECT_EQ(readFile(dir.file("f"), 70000), data.substr(0, 70000));
    EXPECT_EQ(readFile(dir.file("f"), 0), "");
    EXPECT_FALSE(readFile(dir.file("missing")).has_value());
    EXPECT_FALSE(readFile(dir.path()).has_value()) << "a folder is not readable as a file";
}

TEST_F(FilesTest, AtomicWriteReplacesAndLeavesNoTemp) {
    const std::string target = dir.file("key");
    put(target, "old contents");
    // The explicit length keeps the zero byte; without it the string would end after "new".
    ASSERT_TRUE(writeFileAtomic(target, std::string("new\0bytes", 9)));
    EXPECT_EQ(readFile(target), std::string("new\0bytes", 9));
    // No mode was passed, so this is the default: readable and writable by the owner alone.
    EXPECT_EQ(permissions(target), 0600u);
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"key"});
    ASSERT_TRUE(writeFileAtomic(dir.file("exe"), "#!/bin/sh\n", 0755));
    EXPECT_EQ(permissions(dir.file("exe")), 0755u);
}

TEST_F(FilesTest, FailedAtomicWriteLeavesEverythingAsItWas) {
    // A folder sitting at the target: the rename fails after the temp was written.
    ASSERT_TRUE(makeDirectory(dir.file("target")));
    put(dir.file("target/inside"), "kept");
    // The return value is not enough. The folder must keep its contents, and no temporary file may
    // stay beside it.
    EXPECT_FALSE(writeFileAtomic(dir.file("target"), "data"));
    EXPECT_TRUE(isDirectory(dir.file("target")));
    EXPECT_EQ(readFile(dir.file("target/inside")), "kept");
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"target"}) << "the temp file was removed";

    // A file where the folder should be: no temp can even be made.
    put(dir.file("plain"), "unchanged");
    EXPECT_FALSE(writeFileAtomic(dir.file("plain/child"), "data"));
    EXPECT_EQ(readFile(dir.file("plain")), "unchanged");
    // Missing parent folders are not created on the way; callers have to make them first.
    EXPECT_FALSE(writeFileAtomic(dir.file("nofolder/child"), "data"));
    EXPECT_FALSE(writeFileAtomic("", "data"));
}

// An existing file loses its contents, and a new one is made with mode 0600. The parent folder
// must already exist.
TEST_F(FilesTest, CreateEmptyFileTruncatesWithOwnerOnlyMode) {
    put(dir.file("f"), "something");
    ASSERT_TRUE(createEmptyFile(dir.file("f")));
    EXPECT_EQ(fileStatus(dir.file("f")).size, 0u);
    ASSERT_TRUE(createEmptyFile(dir.file("new")));
    EXPECT_EQ(permissions(dir.file("new")), 0600u);
    EXPECT_FALSE(createEmptyFile(dir.file("missing/new")));
}

// Runs one file through the open modes in turn, each step building on the contents left by the one
// before. The order therefore matters: the expected text grows from ten digits to "01234567XYZ!?".
TEST_F(FilesTest, FileModes) {
    const std::string path = dir.file("data");
    File f;
    ASSERT_TRUE(f.open(path, File::Mode::CreateTruncate));
    ASSERT_TRUE(f.write("0123456789", 10));
    ASSERT_TRUE(f.seek(2));
    char buf[32] = {};
    EXPECT_EQ(f.read(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "234");
    // Four back from the end of ten bytes is offset 6, so the read yields "6789" although the
    // buffer has room for more.
    ASSERT_TRUE(f.seekFromEnd(4));
    EXPECT_EQ(f.read(buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(f.read(buf, sizeof buf), 0) << "end of file";
    ASSERT_TRUE(f.seekFromEnd(100));  // clamped at the start
    EXPECT_EQ(f.read(buf, 1), 1);
    EXPECT_EQ(buf[0], '0');
    EXPECT_EQ(f.size(), 10u);
    EXPECT_TRUE(f.sync());
    f.close();
    EXPECT_FALSE(f.isOpen());

    // ReadWrite keeps the contents and writes over them in place.
    ASSERT_TRUE(f.open(path, File::Mode::ReadWrite));
    EXPECT_EQ(f.size(), 10u);
    ASSERT_TRUE(f.seek(8));
    // Starting at offset 8, the first two letters replace "89" and the third extends the file to
    // 11 bytes.
    ASSERT_TRUE(f.write("XYZ", 3));
    f.close();
    EXPECT_EQ(readFile(path), "01234567XYZ");

    // Append writes at the end whatever the position.
    ASSERT_TRUE(f.open(path, File::Mode::Append));
    ASSERT_TRUE(f.seek(0));
    ASSERT_TRUE(f.write("!", 1));
    f.close();
    EXPECT_EQ(readFile(path), "01234567XYZ!");

    // AppendExisting appends too, but never creates the file.
    ASSERT_TRUE(f.open(path, File::Mode::AppendExisting));
    ASSERT_TRUE(f.write("?", 1));
    f.close();
    EXPECT_EQ(readFile(path), "01234567XYZ!?");
    EXPECT_FALSE(f.open(dir.file("absent"), File::Mode::AppendExisting));
    EXPECT_FALSE(fileExists(dir.file("absent")));

    // Read refuses writes; CreateTruncate empties.
    ASSERT_TRUE(f.open(path, File::Mode::Read));
    // The refused write must leave the file usable, since the moved object goes on to read from
    // it.
    EXPECT_FALSE(f.write("x", 1));
    File moved(std::move(f));
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(moved.read(buf, 2), 2);
    // The object still has the file open for reading; open may be called on it without a close
    // first.
    ASSERT_TRUE(moved.open(path, File::Mode::CreateTruncate));
    EXPECT_EQ(moved.size(), 0u);
}

TEST_F(FilesTest, FileOpenFailures) {
    File f;
    EXPECT_FALSE(f.open(dir.file("missing"), File::Mode::Read));
    EXPECT_FALSE(f.open(dir.path(), File::Mode::Read)) << "a folder is not a file";
    EXPECT_FALSE(f.open(dir.file("no/such"), File::Mode::CreateTruncate));
    // A File that is not open answers -1, even for zero bytes, so that it cannot be mistaken for
    // end of file, which is 0.
    EXPECT_EQ(f.read(nullptr, 0), -1);
    EXPECT_FALSE(f.size().has_value());
}

// Trailing and doubled slashes are ignored, so "/a/b//" and "/a/b" both give "/a". The root is its
// own parent, which means a loop climbing upwards has to stop there. A relative name without a
// folder gives an empty string.
TEST(ParentFolderTest, FolderHoldingThePath) {
    struct Case {
        const char* path;
        const char* parent;
    } cases[] = {
        {"/a/b", "/a"}, {"/a/b/c", "/a/b"}, {"/a", "/"},  {"/", "/"},   {"//", "/"},
        {"/a/b/", "/a"}, {"/a/b//", "/a"}, {"/a/", "/"},  {"/a//b", "/a"}, {"//a", "/"},
        {"a/b", "a"},   {"a//b/", "a"},    {"./a", "."},  {"a", ""},    {"a/", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(parentFolder(c.path), c.parent) << "path \"" << c.path << '"';
}

// Slashes at the joint collapse to one, whichever side brings it. An empty folder adds none,
// because "/b" would turn a relative name into an absolute path.
TEST(JoinPathTest, OneSeparator) {
    struct Case {
        const char* folder;
        const char* name;
        const char* joined;
    } cases[] = {
        {"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"/a", "/b", "/a/b"},
        {"/", "b", "/b"},    {"", "b", "b"},       {"/a", "b/c", "/a/b/c"},
    };
    for (const Case& c : cases) EXPECT_EQ(joinPath(c.folder, c.name), c.joined);
}

}  // namespace
}  // namespace tdv::platform

/*
 * Checks reads at explicit offsets through ReadAtFile, and what happens when the path is missing,
 * a FIFO or a folder. Opening and reading fail separately: a FIFO and a folder both open, and the
 * read is what reports -1. A caller that needs a regular file therefore asks regularFileSize after
 * opening.
 */
#include "platform/ReadAtFile.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/TempDir.h"

namespace tdv::platform {
namespace {

TEST(ReadAtFile, ReadsAtOffsetsInAnyOrder) {
    test::TempDir dir;
    std::ofstream(dir.file("f"), std::ios::binary) << "0123456789";
    ReadAtFile file;
    ASSERT_TRUE(file.open(dir.file("f")));
    // Eight bytes is the largest length in the table below; a longer case needs a larger buffer.
    char buf[8] = {};
    struct Case {
        std::uint64_t offset;
        std::size_t length;
        long long got;
        const char* bytes;
    } cases[] = {
        {7, 3, 3, "789"},  // the tail first: no position is shared between reads
        {0, 4, 4, "0123"},
        {8, 8, 2, "89"},  // short at the end
        {10, 4, 0, ""},   // at the end
        {1000, 4, 0, ""}, // past it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // The result is the number of bytes read: 2 for eight bytes asked at offset 8 of 10, and 0
        // at or past the end, which is no error.
        EXPECT_EQ(file.readAt(c.offset, buf, c.length), c.got);
        // The clamp keeps a -1 from turning into a huge unsigned length when a read fails.
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(std::max(0LL, c.got))), c.bytes);
    }
}

TEST(ReadAtFile, MissingFileOrClosedFileFails) {
    test::TempDir dir;
    ReadAtFile file;
    EXPECT_FALSE(file.open(dir.file("absent")));
    char buf[4];
    EXPECT_EQ(file.readAt(0, buf, sizeof buf), -1);
}

TEST(ReadAtFile, FifoNeitherBlocksTheOpenNorReads) {
    test::TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ReadAtFile file;
    ASSERT_TRUE(file.open(fifo)) << "no writer: a blocking open would wait here for good";
    char buf[4];
    // A pipe has no offsets, so a positioned read on it is an error.
    EXPECT_EQ(file.readAt(0, buf, sizeof buf), -1);
}

TEST(ReadAtFile, FolderOpensButDoesNotRead) {
    test::TempDir dir;
    ReadAtFile file;
    ASSERT_TRUE(file.open(dir.path()));
    char buf[4];
    EXPECT_EQ(file.readAt(0, buf, sizeof buf), -1);
}

TEST(ReadAtFile, OnlyARegularFileHasASize) {
    test::TempDir dir;
    std::ofstream(dir.file("f"), std::ios::binary) << "0123456789";
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // nullopt means there is no size to speak of, which a caller can tell from an empty file's 0.
    struct Case {
        std::string path;
        std::optional<std::uint64_t> size;
    } cases[] = {{dir.file("f"), 10}, {dir.file("fifo"), std::nullopt}, {dir.path(), std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ReadAtFile file;
        ASSERT_TRUE(file.open(c.path));
        EXPECT_EQ(file.regularFileSize(), c.size);
    }
    EXPECT_EQ(ReadAtFile().regularFileSize(), std::nullopt) << "nothing open";
}

}  // namespace
}  // namespace tdv::platform

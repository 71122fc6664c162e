#include "core/ChannelRecorder.h"
#include "core/CommandChannel.h"
#include "platform/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tdv::core {
namespace {

// Binary mode keeps newline bytes untranslated. The unnamed stream closes at the end of the
// statement, so the file is complete before it is read.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(ReadTicketFile, ReadsEveryByteThenDeletesTheFile) {
    test::TempDir dir;
    const std::string path = dir.file("ticket.tdm");
    const std::string bytes = test::binaryTicket(5000);
    writeBytes(path, bytes);

    auto got = ReadTicketFile(path);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, bytes);
    EXPECT_FALSE(platform::fileExists(path));
}

TEST(ReadTicketFile, NothingForAnEmptyPathAMissingFileOrAFolder) {
    test::TempDir dir;
    EXPECT_FALSE(ReadTicketFile("").has_value());
    EXPECT_FALSE(ReadTicketFile("none").has_value());
    EXPECT_FALSE(ReadTicketFile(dir.file("missing.tdm")).has_value());
    EXPECT_FALSE(ReadTicketFile(dir.path()).has_value());
    EXPECT_TRUE(platform::isDirectory(dir.path()));
}

// An empty file counts as read: the result holds a value of length zero, which differs from the
// nothing returned for a missing file.
TEST(ReadTicketFile, EmptyFileGivesEmptyBytesAndIsDeleted) {
    test::TempDir dir;
    const std::string path = dir.file("empty.tdm");
    writeBytes(path, "");
    auto got = ReadTicketFile(path);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->empty());
    EXPECT_FALSE(platform::fileExists(path));
}

TEST(ReadTicketFile, FileLongerThanAnyTicketIsLeftInPlace) {
    test::TempDir dir;
    struct Case {
        std::size_t size;
        bool read;
    };
    // The limit is inclusive: MaxTicketLength bytes are read, one byte more is refused.
    for (const Case& c : {Case{MaxTicketLength, true}, Case{MaxTicketLength + 1, false}, Case{3 * MaxTicketLength, false}}) {
        SCOPED_TRACE(c.size);
        const std::string path = dir.file("big.tdm");
        const std::string bytes = test::binaryTicket(c.size);
        writeBytes(path, bytes);
        auto got = ReadTicketFile(path);
        EXPECT_EQ(got.has_value(), c.read);
        if (got) {
            EXPECT_EQ(*got, bytes);
        }
        EXPECT_EQ(platform::fileExists(path), !c.read) << "a file that is no ticket is not deleted";
        // A refused file is still there, and the next round uses the same name.
        platform::removeFile(path);
    }
}

TEST(ForwardTicket, AMissingTicketFileSendsNothing) {
    test::TempDir dir;
    EXPECT_EQ(ForwardTicket(dir.file("missing.tdm"), dir.file("nobody-listens.sock")), ForwardOutcome::NothingSent);
}

}  // namespace
}  // namespace tdv::core

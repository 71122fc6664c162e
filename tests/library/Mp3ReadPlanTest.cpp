// Which bytes of a file the MP3 reader reads: the head and the tail, a little more only
// where a header goes on past the window or an ID3v2 tag comes first.
#include "library/Mp3Info.h"
#include "library/Mp3ReadPlan.h"

#include "Id3v2Bytes.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tdv::library {
namespace {

const std::string Header = test::mpeg1Layer3Header();

// The byte counts follow from where the header lies. With 0xFF at offset 2046, two header bytes
// are inside the window and one more is fetched; at 2047, two more. After a leading tag the window
// is 2049 bytes from the tag's end, less what the first read already holds: the small tag costs
// 2048 + (its size + 1), the long one a full 2049. A refused header ends the reading before the
// 128-byte tail.
TEST(Mp3ReadPlan, HeadAndTailReads) {
    const std::string tagged = test::id3v2Tag(3, test::id3PictureFrame(3, 3000));
    const std::string smallTag = test::id3v2Tag(3, test::id3TextFrame(3, "TIT2", test::Id3Text::Latin1, "Song"));
    struct Case {
        const char* name;
        std::string head;
        std::uint64_t size;
        bool accepted;
        unsigned reads;
        std::uint64_t bytesRead;
    } cases[] = {
        {"plain file", Header, 100000, true, 2, 2048 + 128},
        {"header from the window's second-last byte", std::string(2046, '\x01') + Header, 100000, true, 3,
         2048 + 1 + 128},
        {"header from the window's last byte", std::string(2047, '\x01') + Header, 100000, true, 3, 2048 + 2 + 128},
        {"bad byte after a sync byte ending the window", std::string(2047, '\x01') + "\xFF\x01", 100000, false, 2,
         2048 + 2},
        {"no sync byte: no tail read", std::string(3000, '\x01'), 100000, false, 1, 2048},
        {"tag longer than the window", tagged + Header, 100000, true, 3, 2048 + 2049 + 128},
        {"tag inside the first read", smallTag + Header, 100000, true, 3, smallTag.size() + 2049 + 128},
        {"tag past the end: nothing more read", tagged + Header, tagged.size(), false, 1, 2048},
        {"file shorter than the window", Header, 1000, true, 2, 1000 + 128},
        {"file shorter than a tag area", Header, 100, true, 1, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = c.head;
        // Pads the head with zeros up to the case's size, or cuts it: where size equals the tag's
        // length, the header is dropped and the tag ends exactly at the end of the file.
        file.resize(c.size, '\0');
        Mp3ByteSource source({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
        Mp3Info info;
        EXPECT_EQ(readMp3InfoFrom(source, file.size(), info), c.accepted);
        EXPECT_EQ(source.reads(), c.reads);
        EXPECT_EQ(source.bytesRead(), c.bytesRead);
        EXPECT_LE(source.bytesRead(), Mp3ReadBudget);
    }
}

TEST(Mp3ReadPlan, SizeFromTheListingIsTrusted) {
    // The file has grown since it was listed: the tail read goes where the listing's size
    // puts it, not where the file now ends.
    test::TempDir dir;
    const std::string path = dir.file("grown.mp3");
    const std::string listedTag = test::id3v1Bytes({"Listed", "", "", "", "", 1});
    const std::uint64_t listed = MinScanMp3Size + 1000;
    std::string asListed = Header;
    // Leaves room so that the first tag fills the last 128 bytes before the listed size, where a
    // tail read based on that size must find it.
    asListed.resize(listed - listedTag.size(), '\0');
    test::writeSparseFile(path, asListed + listedTag, listed + 5000, test::id3v1Bytes({"Grown", "", "", "", "", 2}));

    Mp3Info info;
    ASSERT_TRUE(ReadMp3Info(path, listed, false, info));
    EXPECT_EQ(info.title, "Listed");
    Mp3Info now;
    ASSERT_TRUE(ReadMp3Info(path, false, now));
    EXPECT_EQ(now.title, "Grown");
}

// The size check comes before the open, yet the refusal still resets the caller's frequency from 1
// to 0. The file on disk is large enough, so only the size passed in can cause the refusal.
TEST(Mp3ReadPlan, TooSmallByTheListingIsNotOpened) {
    test::TempDir dir;
    const std::string path = dir.file("small.mp3");
    test::writeMp3(path, MinScanMp3Size);
    const auto opened = mp3ReaderStats().filesOpened.load();
    Mp3Info info;
    info.frequency = 1;
    EXPECT_FALSE(ReadMp3Info(path, MinScanMp3Size - 1, false, info));
    EXPECT_EQ(info.frequency, 0);
    EXPECT_EQ(mp3ReaderStats().filesOpened.load(), opened);
    EXPECT_TRUE(ReadMp3Info(path, MinScanMp3Size - 1, true, info));
}

// A plain blocking open of a FIFO for reading waits until a writer appears, so a reader that did
// this would hang the test instead of failing it.
TEST(Mp3ReadPlan, FifoIsRefusedWithoutWaitingForAWriter) {
    test::TempDir dir;
    const std::string path = dir.file("pipe.mp3");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    Mp3Info info;
    EXPECT_FALSE(ReadMp3Info(path, true, info));
    // A listed size at the minimum passes the size check, so the refusal cannot come from there.
    EXPECT_FALSE(ReadMp3Info(path, MinScanMp3Size, false, info));
}

}  // namespace
}  // namespace tdv::library

/*
 * Runs ReadMp3Info on files built in temporary folders and checks the three things it yields:
 * accepted or refused, the rates from the first frame header, and the text from a tag in the last
 * 128 bytes. The files are mostly a short head, a gap of filler and an optional tail, so the
 * offset of the header and the file's size decide each outcome. The counters from mp3ReaderStats
 * run on from test to test, so tests that limit reading or opening take a value before the call
 * and compare the difference.
 */
#include "library/Mp3Info.h"

#include "support/TestFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace tdv::library {
namespace {

using test::id3v1Bytes;
using test::writeSparseFile;

// Comes to 4225 bytes. It is an upper limit and not the expected amount, so tests compare with it
// by EXPECT_LE.
constexpr std::uint64_t MaxBytesPerFile = 2048 + 2048 + 1 + 128;

// Builds the string byte by byte so that 0x00 is kept; a string made from a plain literal would
// end at the first zero. Taking int lets callers write 0xFF without a narrowing error where char
// is signed.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

struct HeaderCase {
    const char* name;
    std::string head;  // bytes at the start of the file
    bool accepted;
    std::int32_t frequency;
    std::int32_t bitrate;
    // Compared with the whole captured output, so an empty text means that nothing may be written.
    const char* stderrText;
};

class Mp3HeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(Mp3HeaderTest, ReadsRatesAndRefusals) {
    const HeaderCase& c = GetParam();
    test::TempDir dir;
    const std::string path = dir.file("song.mp3");
    test::Id3v1 tag{"Title", "Artist", "Album", "1999", "Comment", 17};
    writeSparseFile(path, c.head, MinScanMp3Size, id3v1Bytes(tag));

    Mp3Info info;
    info.frequency = 1;  // the reader resets both
    info.bitrate = 1;
    const auto before = mp3ReaderStats().bytesRead.load();
    ::testing::internal::CaptureStderr();
    // Must stay between the start and the end of the capture, since the refusal text is written
    // during this call.
    const bool ok = ReadMp3Info(path, false, info);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_LE(mp3ReaderStats().bytesRead.load() - before, MaxBytesPerFile);

    EXPECT_EQ(ok, c.accepted);
    EXPECT_EQ(err, c.stderrText);
    // Title and genre come from the end of the file, so checking them shows that an accepted
    // header leads on to the tag, even in the layer 2 case where both rates stay 0.
    if (c.accepted) {
        EXPECT_EQ(info.frequency, c.frequency);
        EXPECT_EQ(info.bitrate, c.bitrate);
        EXPECT_EQ(info.title, "Title");
        EXPECT_EQ(info.genre, 17);
    } else {
        EXPECT_EQ(info.frequency, 0);
    }
}

const std::string noise(100, '\x12');

// In the third byte the high four bits pick the bit rate and the next two the sampling rate: 0xE8
// is index 14 and index 2, so 320 and 32000 for MPEG-1. Bit-rate indexes 0 and 15 are accepted
// with bitrate 0, while sampling-rate index 3 (0x9C) is refused. The search settles on the first
// 0xFF: in first_ff_then_low_byte the 0xDF after it lacks the third sync bit, and the good header
// that follows does not help.
INSTANTIATE_TEST_SUITE_P(
    Headers, Mp3HeaderTest,
    ::testing::Values(
        HeaderCase{"mpeg1_128k_44100", bytes({0xFF, 0xFB, 0x90, 0x00}), true, 44100, 128, ""},
        HeaderCase{"mpeg1_128k_48000", bytes({0xFF, 0xFB, 0x94, 0x00}), true, 48000, 128, ""},
        HeaderCase{"mpeg1_320k_32000", bytes({0xFF, 0xFB, 0xE8, 0x00}), true, 32000, 320, ""},
        HeaderCase{"mpeg1_free_format", bytes({0xFF, 0xFB, 0x00, 0x00}), true, 44100, 0, ""},
        HeaderCase{"mpeg1_index15", bytes({0xFF, 0xFB, 0xF0, 0x00}), true, 44100, 0, ""},
        HeaderCase{"mpeg2_64k_22050", bytes({0xFF, 0xF3, 0x80, 0x00}), true, 22050, 64, ""},
        HeaderCase{"mpeg2_160k_16000", bytes({0xFF, 0xF3, 0xE8, 0x00}), true, 16000, 160, ""},
        HeaderCase{"mpeg25_8k_12000", bytes({0xFF, 0xE3, 0x14, 0x00}), true, 12000, 8, ""},
        HeaderCase{"after_noise", noise + bytes({0xFF, 0xFB, 0x90}), true, 44100, 128, ""},
        HeaderCase{"layer2_accepted_with_zeros", bytes({0xFF, 0xFD, 0x90, 0x00}), true, 0, 0, ""},
        HeaderCase{"first_ff_then_low_byte", bytes({0x00, 0xFF, 0xDF, 0xFF, 0xFB, 0x90}), false, 0, 0, ""},
        HeaderCase{"reserved_version", bytes({0xFF, 0xEB, 0x90, 0x00}), false, 0, 0,
                   "Error this version is reserved"},
        HeaderCase{"reserved_frequency", bytes({0xFF, 0xFB, 0x9C, 0x00}), false, 0, 0,
                   "Error this frequency is Reserved"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every bit-rate index of both Layer III columns and every sampling-rate index of the
// three versions, against ISO/IEC 11172-3 and 13818-3.
TEST(Mp3Reader, RateTablesOfLayerThree) {
    const std::int32_t mpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    const std::int32_t mpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    struct Version {
        const char* name;
        int second;  // second header byte: version bits, Layer III, no CRC
        const std::int32_t* column;
        std::int32_t frequencies[3];
    } versions[] = {{"MPEG-1", 0xFB, mpeg1, {44100, 48000, 32000}},
                    {"MPEG-2", 0xF3, mpeg2, {22050, 24000, 16000}},
                    {"MPEG-2.5", 0xE3, mpeg2, {11025, 12000, 8000}}};
    test::TempDir dir;
    const std::string path = dir.file("rate.mp3");
    for (const Version& v : versions) {
        for (int index = 0; index < 16; ++index) {
            SCOPED_TRACE(std::string(v.name) + " index " + std::to_string(index));
            // The index goes into the high four bits, so 9 gives 0x90, and sampling-rate index 0
            // stays fixed. Passing true for anySize below keeps the size minimum out of this test.
            writeSparseFile(path, bytes({0xFF, v.second, index << 4, 0x00}), 1000);
            Mp3Info info;
            ASSERT_TRUE(ReadMp3Info(path, true, info));
            EXPECT_EQ(info.bitrate, v.column[index]);
        }
        // Stops at 2 because sampling-rate index 3 is reserved and would be refused. The bit-rate
        // index is held at 9, so rate 2 gives 0x98.
        for (int rate = 0; rate < 3; ++rate) {
            SCOPED_TRACE(std::string(v.name) + " sampling-rate index " + std::to_string(rate));
            writeSparseFile(path, bytes({0xFF, v.second, 0x90 | (rate << 2), 0x00}), 1000);
            Mp3Info info;
            ASSERT_TRUE(ReadMp3Info(path, true, info));
            EXPECT_EQ(info.frequency, v.frequencies[rate]);
        }
    }
}

TEST(Mp3Reader, NoSyncByteInTheFirstWindowIsRefused) {
    test::TempDir dir;
    const std::string path = dir.file("late.mp3");
    // The header starts right after the first 2048 bytes: never looked at.
    writeSparseFile(path, std::string(2048, '\x01') + bytes({0xFF, 0xFB, 0x90}), MinScanMp3Size);
    Mp3Info info;
    EXPECT_FALSE(ReadMp3Info(path, false, info));
}

// With syncAt 2047 only the 0xFF is inside the first 2048 bytes; with 2046 the second byte is too
// and the third is outside. Either way 0x80 must be read from past the edge: index 8 in the MPEG-2
// column is 64, and sampling-rate index 0 is 22050.
TEST(Mp3Reader, HeaderAcrossTheWindowEdgeIsRead) {
    struct Case {
        std::size_t syncAt;
    } cases[] = {{2047}, {2046}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.syncAt);
        test::TempDir dir;
        const std::string path = dir.file("edge.mp3");
        std::string head(c.syncAt, '\x01');
        head += bytes({0xFF, 0xF3, 0x80, 0x00});
        writeSparseFile(path, head, MinScanMp3Size);
        Mp3Info info;
        const auto before = mp3ReaderStats().bytesRead.load();
        ASSERT_TRUE(ReadMp3Info(path, false, info));
        EXPECT_EQ(info.frequency, 22050);
        EXPECT_EQ(info.bitrate, 64);
        EXPECT_LE(mp3ReaderStats().bytesRead.load() - before, MaxBytesPerFile);
    }
}

// The 0xFF is at offset 2047 of a 2048-byte file, so no second header byte exists and the reader
// must refuse instead of using bytes it never read.
TEST(Mp3Reader, SyncByteEndingTheFileIsRefused) {
    test::TempDir dir;
    const std::string path = dir.file("short.mp3");
    writeSparseFile(path, std::string(2047, '\x01') + bytes({0xFF}), 2048);
    Mp3Info info;
    EXPECT_FALSE(ReadMp3Info(path, true, info));
}

// A title of 30 characters fills its field with no NUL after it, so the reader must stop at the
// field's width or the artist would run on into it. Genre 255 shows that the byte is taken as
// unsigned; as a signed one it would be -1.
TEST(Mp3Reader, TagFieldsAtTheirLimits) {
    test::TempDir dir;
    const std::string path = dir.file("tagged.mp3");
    test::Id3v1 tag{std::string(30, 'T'), "Artist  ", "A", "1999", std::string(30, 'c'), 255};
    std::string tagBytes = id3v1Bytes(tag);
    // The artist field starts at 33, after the 3 bytes of "TAG" and the 30 of the title.
    tagBytes[33 + 3] = '\0';  // artist "Art" then a NUL: cut there
    // A byte after the NUL, which must not show up in the artist.
    tagBytes[33 + 5] = 'X';
    writeSparseFile(path, test::mpeg1Layer3Header(), MinScanMp3Size + 10, tagBytes);
    Mp3Info info;
    ASSERT_TRUE(ReadMp3Info(path, false, info));
    EXPECT_EQ(info.title, std::string(30, 'T'));
    EXPECT_EQ(info.artist, "Art");
    EXPECT_EQ(info.album, "A");
    EXPECT_EQ(info.year, "1999");
    EXPECT_EQ(info.comment, std::string(30, 'c'));
    EXPECT_EQ(info.genre, 255);
}

TEST(Mp3Reader, TrailingSpacesStayInTheText) {
    test::TempDir dir;
    const std::string path = dir.file("spaces.mp3");
    test::Id3v1 tag{"Title   ", "", "", "", "", 0};
    writeSparseFile(path, test::mpeg1Layer3Header(), MinScanMp3Size, id3v1Bytes(tag));
    Mp3Info info;
    ASSERT_TRUE(ReadMp3Info(path, false, info));
    EXPECT_EQ(info.title, "Title   ");
}

// A missing tag is no reason to refuse: the last 128 bytes do not begin with "TAG", so the text
// fields stay empty while the header's bit rate is still reported.
TEST(Mp3Reader, NoTagLeavesTheCallersValues) {
    test::TempDir dir;
    const std::string path = dir.file("plain.mp3");
    writeSparseFile(path, test::mpeg1Layer3Header(), MinScanMp3Size, std::string(128, 'x'));
    Mp3Info info;
    ASSERT_TRUE(ReadMp3Info(path, false, info));
    EXPECT_EQ(info.title, "");
    EXPECT_EQ(info.artist, "");
    EXPECT_EQ(info.year, "");
    EXPECT_EQ(info.genre, 0);
    EXPECT_EQ(info.bitrate, 128);
}

TEST(Mp3Reader, FileShorterThanATagHasNone) {
    test::TempDir dir;
    const std::string path = dir.file("tiny.mp3");
    // "TAG" near the start must not be taken for a tag of a 100-byte file.
    writeSparseFile(path, test::mpeg1Layer3Header() + "TAGxyz", 100);
    Mp3Info info;
    ASSERT_TRUE(ReadMp3Info(path, true, info));
    EXPECT_EQ(info.title, "");
    EXPECT_EQ(info.frequency, 44100);
}

// The minimum is inclusive: a file of exactly MinScanMp3Size passes and one byte less does not,
// unless anySize lifts the limit, which then lets even 10 bytes through.
TEST(Mp3Reader, SizeMinimum) {
    struct Case {
        std::uint64_t size;
        bool anySize;
        bool accepted;
    } cases[] = {
        {MinScanMp3Size - 1, false, false},
        {MinScanMp3Size - 1, true, true},
        {MinScanMp3Size, false, true},
        {10, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.anySize ? " anySize" : ""));
        test::TempDir dir;
        const std::string path = dir.file("s.mp3");
        writeSparseFile(path, test::mpeg1Layer3Header(), c.size);
        Mp3Info info;
        EXPECT_EQ(ReadMp3Info(path, c.anySize, info), c.accepted);
    }
}

TEST(Mp3Reader, MissingFileOrFolderIsRefused) {
    test::TempDir dir;
    Mp3Info info;
    EXPECT_FALSE(ReadMp3Info(dir.file("absent.mp3"), true, info));
    EXPECT_FALSE(ReadMp3Info(dir.path(), true, info));
}

TEST(Mp3Reader, NeverReadsTheAudio) {
    // A large file: what is read stays within the two windows, one byte and the tag.
    test::TempDir dir;
    const std::string path = dir.file("big.mp3");
    // The 0xFF is the last byte of the first window, so the reader has to fetch more before it can
    // refuse. That makes this a case where a careless reader could run on into the 50 MB.
    writeSparseFile(path, std::string(2047, '\0') + "\xFF", 50'000'000, id3v1Bytes({"t", "a", "b", "2000", "c", 1}));
    const auto before = mp3ReaderStats().bytesRead.load();
    const auto opened = mp3ReaderStats().filesOpened.load();
    Mp3Info info;
    EXPECT_FALSE(ReadMp3Info(path, false, info));  // the byte after the 0xFF is 0x00
    EXPECT_LE(mp3ReaderStats().bytesRead.load() - before, MaxBytesPerFile);
    EXPECT_EQ(mp3ReaderStats().filesOpened.load() - opened, 1u);
}

}  // namespace
}  // namespace tdv::library

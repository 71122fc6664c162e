// MP3 files as today's taggers write them: an ID3v2 tag in front of the audio. The
// reader skips the tag and takes the first real frame header after it.
#include "library/Mp3Info.h"
#include "library/Mp3ReadPlan.h"

#include "Id3v2Bytes.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace tdv::library {
namespace {

using test::bytes;
using test::Id3Text;
using test::id3TextFrame;
using test::id3v2Tag;

const test::Id3v1 Tail{"Title", "Artist", "Album", "2001", "Comment", 13};

struct TaggedCase {
    const char* name;
    std::string head;  // the file's first bytes: the tag and what follows it
    bool accepted;
    std::int32_t frequency;
    std::int32_t bitrate;
    const char* stderrText = "";
    std::uint64_t size = MinScanMp3Size;
};

// Failures name the case, not its bytes.
void PrintTo(const TaggedCase& c, std::ostream* os) { *os << c.name; }

// What one way of reading made of the file, in one comparable text.
std::string describe(bool accepted, const Mp3Info& info, const std::string& err) {
    return std::string(accepted ? "accepted" : "refused") + " " + std::to_string(info.frequency) + " Hz " +
           std::to_string(info.bitrate) + " kbit/s [" + info.title + "|" + info.artist + "|" + info.album + "|" +
           info.year + "|" + info.comment + "|" + std::to_string(info.genre) + "] stderr \"" + err + "\"";
}

// The same for one read, its stderr text included.
template <typename Read>
std::string described(Read read) {
    Mp3Info info;
    ::testing::internal::CaptureStderr();
    const bool accepted = read(info);
    const std::string err = ::testing::internal::GetCapturedStderr();
    return describe(accepted, info, err);
}

class Mp3Id3v2Test : public ::testing::TestWithParam<TaggedCase> {};

TEST_P(Mp3Id3v2Test, SkipsTheTagAndReadsTheFirstRealHeader) {
    const TaggedCase& c = GetParam();
    test::TempDir dir;
    const std::string path = dir.file("song.mp3");
    const std::string tail = test::id3v1Bytes(Tail);
    test::writeSparseFile(path, c.head, c.size, tail);

    Mp3Info info;
    const auto bytesBefore = mp3ReaderStats().bytesRead.load();
    const auto openedBefore = mp3ReaderStats().filesOpened.load();
    ::testing::internal::CaptureStderr();
    const bool accepted = ReadMp3Info(path, c.size, false, info);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_LE(mp3ReaderStats().bytesRead.load() - bytesBefore, Mp3ReadBudget);
    EXPECT_EQ(mp3ReaderStats().filesOpened.load() - openedBefore, 1u);

    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(err, c.stderrText);
    EXPECT_EQ(info.frequency, c.frequency);
    EXPECT_EQ(info.bitrate, c.bitrate);
    if (c.accepted) {
        EXPECT_EQ(info.title, Tail.title);
        EXPECT_EQ(info.artist, Tail.artist);
        EXPECT_EQ(info.album, Tail.album);
        EXPECT_EQ(info.year, Tail.year);
        EXPECT_EQ(info.comment, Tail.comment);
        EXPECT_EQ(info.genre, Tail.genre);
    }
    const std::string byFile = describe(accepted, info, err);

    // The path alone, and the same bytes fed from memory, read the same.
    EXPECT_EQ(described([&](Mp3Info& again) { return ReadMp3Info(path, false, again); }), byFile);
    std::string whole = c.head;
    whole.resize(c.size - tail.size(), '\0');
    whole += tail;
    Mp3ByteSource source({reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size()});
    EXPECT_EQ(described([&](Mp3Info& fromBytes) { return readMp3InfoFrom(source, whole.size(), fromBytes); }), byFile);
    EXPECT_LE(source.bytesRead(), Mp3ReadBudget);
}

const std::string Mpeg1At128k44100 = bytes({0xFF, 0xFB, 0x90, 0x64});
std::string junk(std::size_t n) { return std::string(n, '\x12'); }

// Taggers' usual frames: title and artist, in each text encoding.
std::string textFrames(int major, Id3Text encoding) {
    return id3TextFrame(major, "TIT2", encoding, "Song") + id3TextFrame(major, "TPE1", encoding, "Band");
}

// A tag header whose synchsafe size says `body` bytes follow, whatever follows.
std::string claimedTag(std::uint32_t body) { return "ID3" + bytes({3, 0, 0}) + test::synchsafe(body); }

INSTANTIATE_TEST_SUITE_P(
    Tags, Mp3Id3v2Test,
    ::testing::Values(
        TaggedCase{"v23_latin1_with_padding", id3v2Tag(3, textFrames(3, Id3Text::Latin1), 512) + Mpeg1At128k44100,
                   true, 44100, 128},
        // The byte-order mark FF FE is no frame header.
        TaggedCase{"v23_utf16", id3v2Tag(3, textFrames(3, Id3Text::Utf16)) + bytes({0xFF, 0xFB, 0x94, 0x00}), true,
                   48000, 128},
        TaggedCase{"v24_utf8", id3v2Tag(4, id3TextFrame(4, "TIT2", Id3Text::Utf8, "S\xC3\xB6ng")) +
                                   bytes({0xFF, 0xF3, 0x80, 0x00}),
                   true, 22050, 64},
        TaggedCase{"v24_utf16", id3v2Tag(4, textFrames(4, Id3Text::Utf16)) + bytes({0xFF, 0xE3, 0x14, 0x00}), true,
                   12000, 8},
        // A cover picture (JPEG, FF D8) larger than the head window.
        TaggedCase{"picture_larger_than_the_window",
                   id3v2Tag(3, textFrames(3, Id3Text::Utf16) + test::id3PictureFrame(3, 3000)) +
                       bytes({0xFF, 0xFB, 0xE8, 0x00}),
                   true, 32000, 320},
        // The header lies where only a window that starts after the footer reaches.
        TaggedCase{"v24_footer", id3v2Tag(4, textFrames(4, Id3Text::Utf8), 0, true) + std::string(2040, '\0') +
                                     Mpeg1At128k44100,
                   true, 44100, 128},
        // The tag ends inside the first read: the window goes on past it.
        TaggedCase{"junk_before_a_real_header", id3v2Tag(3, textFrames(3, Id3Text::Latin1)) + junk(2020) +
                                                    bytes({0xFF, 0xFB, 0x94, 0x00}),
                   true, 48000, 128},
        TaggedCase{"false_syncs_in_the_window",
                   id3v2Tag(3, textFrames(3, Id3Text::Latin1)) + junk(10) +
                       bytes({0xFF, 0x1F, 0x00,     // too few sync bits
                              0xFF, 0xF9, 0x90,     // no layer
                              0xFF, 0xFB, 0xF0,     // bit-rate index 15
                              0xFF, 0xFB, 0x9C,     // sampling-rate index 3
                              0xFF, 0xFF, 0xF3, 0x80}),  // the second 0xFF starts the real one
                   true, 22050, 64},
        TaggedCase{"only_false_syncs_after_the_tag",
                   id3v2Tag(3, textFrames(3, Id3Text::Latin1)) + bytes({0xFF, 0xFB, 0xF0, 0x00, 0xFF, 0xFB, 0x9C}),
                   false, 0, 0},
        TaggedCase{"header_at_the_end_of_the_window",
                   id3v2Tag(3, test::id3PictureFrame(3, 3000)) + junk(2046) + Mpeg1At128k44100, true, 44100, 128},
        TaggedCase{"header_past_the_window", id3v2Tag(3, test::id3PictureFrame(3, 3000)) + junk(2048) + Mpeg1At128k44100,
                   false, 0, 0},
        // Past the tag, a header is decoded as in any file: a reserved version is refused.
        TaggedCase{"reserved_version_after_the_tag",
                   id3v2Tag(4, textFrames(4, Id3Text::Utf8)) + bytes({0xFF, 0xEB, 0x90, 0x00}), false, 0, 0,
                   "Error this version is reserved"},
        TaggedCase{"layer2_after_the_tag", id3v2Tag(3, textFrames(3, Id3Text::Latin1)) + bytes({0xFF, 0xFD, 0x90}),
                   true, 0, 0},
        // A tag that claims more than the file holds leaves no audio: not a readable MP3.
        TaggedCase{"tag_runs_past_the_end", claimedTag(MinScanMp3Size) + junk(90) + Mpeg1At128k44100, false, 0, 0},
        TaggedCase{"tag_fills_the_file", claimedTag(MinScanMp3Size - 10) + junk(90) + Mpeg1At128k44100, false, 0, 0},
        // Without an ID3v2 tag the first 0xFF is the header, as it always was: FF FE is
        // taken for a Layer I header.
        TaggedCase{"untagged_first_sync_byte_wins", bytes({0x00, 0xFF, 0xFE, 0x00}) + Mpeg1At128k44100, true, 0, 0},
        TaggedCase{"untagged_bitrate_index_15_as_before", bytes({0xFF, 0xFB, 0xF0, 0x00}) + Mpeg1At128k44100, true, 44100,
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tdv::library

// The reader's decoding over bytes: the ID3v2 tag length and the frame-header search.
#include "library/Mp3Decode.h"

#include "Id3v2Bytes.h"

#include <gtest/gtest.h>

namespace tdv::library {
namespace {

using test::bytes;

// Feeds short hand-made byte strings to the two decoding steps that come before an MP3's audio is
// read: measuring an ID3v2 tag at the front, and finding the frame header. Each test walks a table
// of named cases and compares the result with the expected one. The header search runs twice per
// case, once under each sync rule, so the table shows where the rules part.
std::span<const std::uint8_t> span(const std::string& s) {
    // Only a view: the string must outlive it, as the table entries do. Taking the length from
    // size() keeps zero bytes inside the data.
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Id3v2TagLength, HeaderSizeAndFooter) {
    struct Case {
        const char* name;
        std::string head;
        // Counts from the start of the file, with the 10-byte header included. Size bytes carry 7
        // bits each, so 0, 0, 2, 1 means 2 * 128 + 1 = 257, giving 267. The footer flag adds 10
        // more in v2.4 (100 becomes 120) but nothing in v2.3 (110). No value means the bytes are
        // not a usable tag header.
        std::optional<std::uint64_t> length;
    } cases[] = {
        {"v2.3", "ID3" + bytes({3, 0, 0, 0, 0, 0x02, 0x01}), 10 + 257},
        {"largest synchsafe size", "ID3" + bytes({4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}), 10 + 0x0FFFFFFFull},
        {"v2.4 footer", "ID3" + bytes({4, 0, 0x10, 0, 0, 0, 100}), 10 + 100 + 10},
        {"v2.3 has no footer", "ID3" + bytes({3, 0, 0x10, 0, 0, 0, 100}), 10 + 100},
        {"v2.2", "ID3" + bytes({2, 0, 0, 0, 0, 1, 0}), 10 + 128},
        {"size byte not synchsafe", "ID3" + bytes({3, 0, 0, 0, 0, 0x02, 0x80}), std::nullopt},
        {"version FF", "ID3" + bytes({0xFF, 0, 0, 0, 0, 0, 1}), std::nullopt},
        {"revision FF", "ID3" + bytes({3, 0xFF, 0, 0, 0, 0, 1}), std::nullopt},
        {"other magic", "ID4" + bytes({3, 0, 0, 0, 0, 0, 1}), std::nullopt},
        {"shorter than a header", "ID3" + bytes({3, 0, 0, 0, 0, 0}), std::nullopt},
        {"frame header", bytes({0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0, 0, 0}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(id3v2TagLength(span(c.head)), c.length);
    }
}

TEST(FindFrameHeader, FirstSyncByteAgainstRealHeader) {
    using Outcome = HeaderSearch::Outcome;
    struct Case {
        const char* name;
        std::string bytes;
        // Limits where a header may start, not where it ends: with a window of 2, a header at
        // offset 1 is found although its last byte lies at offset 3.
        std::size_t window;
        // This rule settles on the first 0xFF. If the byte after it lacks the sync bits, the
        // search ends with nothing, even when a good header follows.
        HeaderSearch first;  // SyncRule::FirstSyncByte
        // This rule rejects a candidate with no layer, bit-rate index 15 or sampling-rate index 3
        // and searches on: FF FB F0 FF FB 90 gives offset 3, where the other rule gives 0.
        HeaderSearch real;   // SyncRule::RealHeader
    } cases[] = {
        {"header first", bytes({0xFF, 0xFB, 0x90}), 8, {Outcome::Found, 0}, {Outcome::Found, 0}},
        {"too few sync bits", bytes({0xFF, 0xDF, 0x90, 0xFF, 0xFB, 0x90}), 8, {}, {Outcome::Found, 3}},
        {"no layer", bytes({0xFF, 0xF9, 0x90, 0xFF, 0xFB, 0x90}), 8, {Outcome::Found, 0}, {Outcome::Found, 3}},
        {"bit-rate index 15", bytes({0xFF, 0xFB, 0xF0, 0xFF, 0xFB, 0x90}), 8, {Outcome::Found, 0}, {Outcome::Found, 3}},
        {"sampling-rate index 3", bytes({0xFF, 0xFB, 0x9C, 0xFF, 0xFB, 0x90}), 8, {Outcome::Found, 0},
         {Outcome::Found, 3}},
        {"reserved version has its sync bits and layer", bytes({0xFF, 0xEB, 0x90}), 8, {Outcome::Found, 0},
         {Outcome::Found, 0}},
        // By its bits FF FE and a letter are a Layer I header: only skipping the tag that
        // holds it keeps it out.
        {"byte-order mark of UTF-16", bytes({0xFF, 0xFE, 'S', 0x00}), 8, {Outcome::Found, 0}, {Outcome::Found, 0}},
        {"no sync byte", bytes({0x00, 0x12, 0xFE}), 8, {}, {}},
        {"sync byte past the window", bytes({0x00, 0x00, 0xFF, 0xFB, 0x90}), 2, {}, {}},
        {"header starts on the window's last byte", bytes({0x00, 0xFF, 0xFB, 0x90}), 2, {Outcome::Found, 1},
         {Outcome::Found, 1}},
        {"second byte not given", bytes({0x00, 0xFF}), 8, {Outcome::NeedMore, 1}, {Outcome::NeedMore, 1}},
        {"third byte not given", bytes({0x00, 0xFF, 0xFB}), 8, {Outcome::NeedMore, 1}, {Outcome::NeedMore, 1}},
        {"a bad second byte decides without the third", bytes({0xFF, 0x00}), 8, {}, {}},
        {"after a bad second byte the search goes on", bytes({0xFF, 0x00, 0xFF}), 8, {}, {Outcome::NeedMore, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HeaderSearch first = findFrameHeader(span(c.bytes), c.window, SyncRule::FirstSyncByte);
        EXPECT_EQ(first.outcome, c.first.outcome);
        // An offset means something only when there is a candidate. For NeedMore it is the
        // position of the 0xFF whose following bytes were not given, such as 1 for 00 FF.
        if (c.first.outcome != Outcome::None) {
            EXPECT_EQ(first.at, c.first.at);
        }
        // Same bytes and same window as above, so a different answer can come only from the rule.
        const HeaderSearch real = findFrameHeader(span(c.bytes), c.window, SyncRule::RealHeader);
        EXPECT_EQ(real.outcome, c.real.outcome);
        if (c.real.outcome != Outcome::None) {
            EXPECT_EQ(real.at, c.real.at);
        }
    }
}

}  // namespace
}  // namespace tdv::library

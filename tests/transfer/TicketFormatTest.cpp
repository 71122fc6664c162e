/*
 * Feeds ticket strings to the ticket parsers and compares the results with hand-written
 * expectations. Two table-driven suites cover the download list and the Napster download ticket,
 * and plain tests cover the choice of ticket type and the file name check. Well-formed tickets
 * come from the kit's builders, while broken ones are spliced together by hand around scrambled
 * values.
 */
#include "transfer/tickets/TicketFormat.h"

#include <gtest/gtest.h>

#include "DownloadTestKit.h"

namespace tdv::transfer {
namespace {

using test::downloadList;
using test::napsterDownload;

// Writes each scrambled byte in decimal followed by a comma, the form an entry's text takes after
// its "kind.length." head. Reading the bytes as unsigned char keeps those above 127 from printing
// as negative numbers.
std::string scrambledValues(const std::string& clear) {
    std::string out;
    for (unsigned char c : core::Scramble(clear, 1)) out += std::to_string(c) + ",";
    return out;
}

struct ListCase {
    // Becomes part of the gtest name, so it must be unique in its table and hold only letters,
    // digits or underscores.
    const char* name;
    std::string ticket;
    std::vector<std::pair<int, std::string>> expected;  // kind, clear text
};

class DownloadListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(DownloadListTest, ReadsTheEntriesPresent) {
    const auto entries = parseDownloadList(GetParam().ticket);
    std::vector<std::pair<int, std::string>> got;
    for (const auto& e : entries) got.emplace_back(e.kind, e.text);
    EXPECT_EQ(got, GetParam().expected);
}

// One byte over the longest text accepted; substr(1) gives exactly 255.
const std::string Long(256, 'a');

// Two outcomes need telling apart. A malformed entry ends the reading, so the good entry after
// "0.-1." is lost, while an overlong text or an uncarried kind is skipped and reading goes on to
// the next entry. The count is only an upper limit: 5 with two entries yields two, 1 with two
// yields the first. The substr(2) calls cut off a one-digit count and its line feed. Adding 512,
// twice 256, must leave the decoded byte unchanged.
INSTANTIATE_TEST_SUITE_P(
    Tickets, DownloadListTest,
    ::testing::Values(
        ListCase{"KindsZeroOneThree", downloadList({{0, "a"}, {1, "bc"}, {3, ""}}), {{0, "a"}, {1, "bc"}, {3, ""}}},
        ListCase{"CountLargerThanTheEntries", downloadList({{0, "a"}, {1, "b"}}, 5), {{0, "a"}, {1, "b"}}},
        ListCase{"CountSmallerThanTheEntries", downloadList({{0, "a"}, {1, "b"}}, 1), {{0, "a"}}},
        ListCase{"NoLineFeedAfterTheCount", "1" + downloadList({{0, "a"}}).substr(2), {}},
        ListCase{"EntryWithoutDotsEndsTheTicket", "3\n0.1." + scrambledValues("a") + "05" + scrambledValues("b") +
                                                      "0.1." + scrambledValues("c"),
                 {{0, "a"}}},
        ListCase{"EntryWithOneDotEndsTheTicket", "2\n0.1." + scrambledValues("a") + "0.1" + scrambledValues("b"),
                 {{0, "a"}}},
        ListCase{"EntryCutShortEndsTheTicket", "2\n0.1." + scrambledValues("a") + "0.4." + scrambledValues("bc"),
                 {{0, "a"}}},
        ListCase{"NoTrailingCommaAfterTheLast", "1\n0.2." + scrambledValues("ab").substr(0, scrambledValues("ab").size() - 1),
                 {{0, "ab"}}},
        ListCase{"ValuesTakenModulo256",
                 "1\n0.1." + std::to_string(static_cast<unsigned char>(core::Scramble("z", 1)[0]) + 512) + ",",
                 {{0, "z"}}},
        ListCase{"TextEndsAtItsFirstNul", downloadList({{0, std::string("ab\0cd", 5)}}), {{0, "ab"}}},
        ListCase{"LongerThan255IsPassedOver", downloadList({{0, "a"}, {0, Long}, {1, "b"}}), {{0, "a"}, {1, "b"}}},
        ListCase{"Exactly255IsRead", downloadList({{0, Long.substr(1)}}), {{0, Long.substr(1)}}},
        ListCase{"KindsAListDoesNotCarryArePassedOver", downloadList({{4, "n"}, {2, "x"}, {7, "y"}, {0, "a"}}),
                 {{0, "a"}}},
        ListCase{"NegativeLengthEndsTheTicket", "2\n0.-1.5," + downloadList({{0, "a"}}).substr(2), {}},
        ListCase{"EmptyTicket", "", {}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

// The match is case-sensitive and starts at the first character, so a lower-case "s" or a leading
// space makes the ticket a download list, which is also the result for anything unrecognised.
TEST(TicketTypeTest, TheBeginningDecides) {
    EXPECT_EQ(ticketTypeOf("SearchOtherServers?x"), TicketType::NapsterSearch);
    EXPECT_EQ(ticketTypeOf("DownloadOtherServers?x"), TicketType::NapsterDownload);
    EXPECT_EQ(ticketTypeOf("searchOtherServers"), TicketType::DownloadList);
    EXPECT_EQ(ticketTypeOf(" DownloadOtherServers"), TicketType::DownloadList);
    EXPECT_EQ(ticketTypeOf("1\n0.1.5,"), TicketType::DownloadList);
}

// Dots alone do not disqualify a name: "..." and "..mp3" pass, and only exactly "." and ".." are
// refused. Either slash or a colon anywhere refuses it, as does an empty name.
TEST(PlainFileNameTest, OnlyNamesThatStayInTheirFolder) {
    for (const char* name : {"song.mp3", "a b & c.mp3", "..mp3", "no dot", "...", "x..y"})
        EXPECT_TRUE(isPlainFileName(name)) << name;
    for (const char* name : {"", ".", "..", "a\\b.mp3", "\\..\\x", "dir/x.mp3", "/etc/passwd", "c:x.mp3", "C:"})
        EXPECT_FALSE(isPlainFileName(name)) << name;
}

// An expected value of nullopt means the whole ticket must be rejected.
struct NapsterCase {
    const char* name;
    std::string ticket;
    std::optional<NapsterDownloadTicket> expected;
};

class NapsterTicketTest : public ::testing::TestWithParam<NapsterCase> {};

// The presence check has to come first and be an ASSERT, since the lines below dereference both
// optionals.
TEST_P(NapsterTicketTest, ReadsEveryPartOrNothing) {
    const auto got = parseNapsterDownload(GetParam().ticket);
    ASSERT_EQ(got.has_value(), GetParam().expected.has_value());
    if (!got) return;
    EXPECT_EQ(got->fileName, GetParam().expected->fileName);
    EXPECT_EQ(got->sizeText, GetParam().expected->sizeText);
    EXPECT_EQ(got->md5, GetParam().expected->md5);
    EXPECT_EQ(got->extra, GetParam().expected->extra);
}

// In the full example the text before the first quote is skipped, the quotes enclose the name, and
// three question marks close size, md5 and extra; what follows the third is dropped. That third
// mark is required even with nothing after it. The overlong case is well formed otherwise: 13
// characters plus 1020 make 1033, past the limit of 1023. "20?1,2,3" announces twenty bytes but
// supplies three.
INSTANTIATE_TEST_SUITE_P(
    Tickets, NapsterTicketTest,
    ::testing::Values(
        NapsterCase{"AllParts", napsterDownload("nick \"song one.mp3\"4000?abc123?more?ignored"),
                    NapsterDownloadTicket{"song one.mp3", "4000", "abc123", "more"}},
        NapsterCase{"NoClosingQuote", napsterDownload("nick \"song.mp3 4000?abc?more?"), std::nullopt},
        NapsterCase{"NoQuoteAtAll", napsterDownload("song.mp3 4000?abc?more?"), std::nullopt},
        NapsterCase{"LastSeparatorMissing", napsterDownload("\"song.mp3\"4000?abc?more"), std::nullopt},
        NapsterCase{"LongerThan1023", napsterDownload("\"s.mp3\"1?m?e?" + std::string(1020, 'x')), std::nullopt},
        NapsterCase{"BytesCutShort", "DownloadOtherServers?20?1,2,3", std::nullopt},
        NapsterCase{"NoLengthField", "DownloadOtherServers only text", std::nullopt}),
    [](const ::testing::TestParamInfo<NapsterCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tdv::transfer

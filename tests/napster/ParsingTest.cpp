// What the gateway reads from tickets, Napster servers, the redirector and the server
// list, and the texts it writes, as tables of cases.
#include "napster/NapResult.h"
#include "napster/NapSearch.h"
#include "napster/Redirector.h"
#include "napster/ResultsPost.h"
#include "napster/ServerList.h"
#include "napster/SessionAccount.h"
#include "napster/TextNumbers.h"

#include <gtest/gtest.h>

#include <optional>

namespace tdv::napster::test {
namespace {

// Runs the gateway's text parsers and builders on plain strings, with no socket or clock, so every
// case stands alone and order does not matter. The groups follow a search through its texts: a
// ticket is read into search fields, those fields become the query text, each server payload
// becomes a NapResult, and the results are written into a form body whose reply is then judged.
// Server list and redirector replies yield NapServer values, and the accounting texts yield the
// login payload. Parsers report unusable input by an empty optional or a shorter list.
TEST(SearchTicket, ReadsTermComparisonsAndTheSixFields) {
    const auto s = parseSearchTicket("SearchOtherServers\"blue moon\"<><44100?128?3?100?q-17?1?");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->term, "blue moon");
    EXPECT_EQ(s->comparisons, "<><");
    EXPECT_EQ(s->frequency, 44100);
    EXPECT_EQ(s->bitrate, 128);
    EXPECT_EQ(s->lineSpeed, 3);
    EXPECT_EQ(s->maxResults, 100);
    EXPECT_EQ(s->queryId, "q-17");
    // The last field is inverted: 1 means no forced new search.
    EXPECT_FALSE(s->forceNew);
}

TEST(SearchTicket, FieldsAreReadWithTextToIntegerRules) {
    struct Case {
        const char* ticket;
        int frequency, bitrate, lineSpeed, maxResults;
        bool forceNew;
    };
    // Numbers skip leading blanks, accept a sign and stop at the first other character, so " 7x"
    // is 7 and an empty field is 0. Values too large stop at 2147483647. Only a last field equal
    // to 1 as a number, "01" included, leaves forceNew false; 0, 2 and an empty field set it. Text
    // after the sixth question mark is ignored.
    const Case cases[] = {
        {"SearchOtherServers\"t\"<<<0?0?-1?100?id?1?", 0, 0, -1, 100, false},
        {"SearchOtherServers\"t\"<<<?? 7x?+5?id?0?", 0, 0, 7, 5, true},
        {"SearchOtherServers\"t\"<<<1?2?3?4?id?01?", 1, 2, 3, 4, false},
        {"SearchOtherServers\"t\"<<<1?2?3?4?id?2?", 1, 2, 3, 4, true},
        {"SearchOtherServers\"t\"<<<1?2?3?4?id??", 1, 2, 3, 4, true},
        {"SearchOtherServers\"t\"<<<99999999999?2?3?4?id?1?trailing", 2147483647, 2, 3, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticket);
        const auto s = parseSearchTicket(c.ticket);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->frequency, c.frequency);
        EXPECT_EQ(s->bitrate, c.bitrate);
        EXPECT_EQ(s->lineSpeed, c.lineSpeed);
        EXPECT_EQ(s->maxResults, c.maxResults);
        EXPECT_EQ(s->forceNew, c.forceNew);
    }
}

TEST(SearchTicket, MissingQuotesFieldsOrUnsafeIdsDropTheTicket) {
    // All six fields need their closing question mark, the last one too, so "id?1" is dropped
    // where "id?1?" passes. The id later stands in the results body as QueryID, where an ampersand
    // would begin another field and a percent sign an escape.
    const char* dropped[] = {
        "SearchOtherServers",
        "SearchOtherServersblue<<<0?0?-1?100?id?1?",
        "SearchOtherServers\"blue<<<0?0?-1?100?id?1?",
        "SearchOtherServers\"blue\"<<",
        "SearchOtherServers\"blue\"<<<",
        "SearchOtherServers\"blue\"<<<0?0?-1?100?id?1",
        "SearchOtherServers\"blue\"<<<0?0?-1?100?id",
        "SearchOtherServers\"blue\"<<<0?0?-1?",
        "SearchOtherServers\"blue\"<<<0?0?-1?100?a&UserID=x?1?",
        "SearchOtherServers\"blue\"<<<0?0?-1?100?a b?1?",
        "SearchOtherServers\"blue\"<<<0?0?-1?100?a%26?1?",
        "SearchOtherServers\"blue\"<<<0?0?-1?100?a|b?1?",
        "SearchOtherServers\"blue\"<<<0?0?-1?100?a\nb?1?",
    };
    for (const char* t : dropped) EXPECT_FALSE(parseSearchTicket(t)) << t;
}

TEST(SearchTicket, TermTooLongForTheQueryBufferIsRefused) {
    // The fixed text takes 36 characters, so the longest term has 1024 - 36 - 1 = 987 and the
    // query 1023. The ticket's 0, 0 and -1 add no conditions, which keeps that sum exact; one more
    // letter is refused.
    const std::string fits(1024 - std::string("FILENAME CONTAINS \"\" MAX_RESULTS 100").size() - 1, 'a');
    EXPECT_TRUE(parseSearchTicket("SearchOtherServers\"" + fits + "\"<<<0?0?-1?100?id?1?"));
    EXPECT_FALSE(parseSearchTicket("SearchOtherServers\"" + fits + "a\"<<<0?0?-1?100?id?1?"));
}

TEST(QueryText, EachComparisonAndCondition) {
    struct Case {
        std::string comparisons;
        int lineSpeed, bitrate, frequency;
        std::string expected;
    };
    const std::string head = "FILENAME CONTAINS \"blue moon\" MAX_RESULTS 100";
    // The three comparison characters belong to line speed, bitrate and frequency in that order.
    // '<' gives AT LEAST, '>' gives AT BEST and any other tested character, such as 'x', gives
    // EQUAL TO. Line speed is left out only when negative, so 0 still makes a condition, while
    // bitrate and frequency are left out at 0 as well. Line speed is written without quotes,
    // unlike the other two.
    const Case cases[] = {
        {"<<<", -1, 0, 0, head},
        {"<<<", -5, -1, -1, head},
        {"<<<", 0, 0, 0, head + " LINESPEED AT LEAST 0"},
        {"<<<", 3, 128, 0, head + " LINESPEED AT LEAST 3 BITRATE AT LEAST \"128\""},
        {">>>", 3, 128, 44100, head + " LINESPEED AT BEST 3 BITRATE AT BEST \"128\" FREQ AT BEST \"44100\""},
        {"===", 3, 128, 44100, head + " LINESPEED EQUAL TO 3 BITRATE EQUAL TO \"128\" FREQ EQUAL TO \"44100\""},
        {"x<>", 1, 192, 22050, head + " LINESPEED EQUAL TO 1 BITRATE AT LEAST \"192\" FREQ AT BEST \"22050\""},
        {"<<<", -1, 0, 48000, head + " FREQ AT LEAST \"48000\""},
    };
    for (const auto& c : cases) {
        NapSearch s;
        s.term = "blue moon";
        s.maxResults = 100;
        s.comparisons = c.comparisons;
        s.lineSpeed = c.lineSpeed;
        s.bitrate = c.bitrate;
        s.frequency = c.frequency;
        EXPECT_EQ(buildQueryText(s), c.expected);
    }
}

TEST(SearchResult, FullPayload) {
    // The quotes let the file name hold spaces; the fields after it are split at spaces. The
    // address stays the plain number from the text, 16777343 or 0x0100007f, with no byte swapping.
    const auto r = parseSearchResult(
        "\"C:\\My Music\\Blue Moon.mp3\" 3f2a9c 4194304 128 44100 262 lena 16777343 3");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->fileName, "C:\\My Music\\Blue Moon.mp3");
    EXPECT_EQ(r->md5, "3f2a9c");
    EXPECT_EQ(r->size, 4194304);
    EXPECT_EQ(r->bitrate, 128);
    EXPECT_EQ(r->frequency, 44100);
    EXPECT_EQ(r->length, 262);
    EXPECT_EQ(r->nick, "lena");
    EXPECT_EQ(r->ip, 16777343u);
    EXPECT_EQ(r->linkSpeed, 3);
    // Not part of the payload: the parser sets the starting lifetime itself.
    EXPECT_EQ(r->lifetime, FreshResultLifetime);
}

TEST(SearchResult, NumbersAndTheLastToken) {
    struct Case {
        const char* payload;
        std::uint32_t ip;
        std::uint16_t linkSpeed;
        int size;
    };
    // The address stops at the 32-bit maximum, but the link speed keeps its low 16 bits, so 65537
    // becomes 1. Words that are not numbers give 0, and a negative size is kept as it is.
    const Case cases[] = {
        {"\"a.mp3\" m 1 2 3 4 n 4294967295 10", 4294967295u, 10, 1},
        {"\"a.mp3\" m 1 2 3 4 n 99999999999 65537", 4294967295u, 1, 1},
        {"\"a.mp3\" m x 2 3 4 n ip ", 0, 0, 0},
        {"\"a.mp3\" m -7 2 3 4 n 1 3 and more", 1, 3, -7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        const auto r = parseSearchResult(c.payload);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->ip, c.ip);
        EXPECT_EQ(r->linkSpeed, c.linkSpeed);
        EXPECT_EQ(r->size, c.size);
    }
}

TEST(SearchResult, MissingQuoteOrTokensDiscardTheResult) {
    const char* discarded[] = {
        "",
        "\"",
        "\"no closing quote m 1 2 3 4 n 1 3",
        "\"a.mp3\"",
        "\"a.mp3\" ",
        "\"a.mp3\" m 1 2 3 4 n 1",
        "\"a.mp3\" m 1 2 3 4 n",
        "\"a.mp3\" m 1 2 3 4",
        "\"a.mp3\" m",
    };
    for (const char* p : discarded) EXPECT_FALSE(parseSearchResult(p)) << p;
    // The last token may be empty as long as the space before it is there: "n 1 " passes and "n 1"
    // does not.
    EXPECT_TRUE(parseSearchResult("\"a.mp3\" m 1 2 3 4 n 1 "));
}

TEST(ServerList, LinesAsTable) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<NapServer> servers;
    };
    // Sixteen characters, one more than the longest dotted IPv4 address.
    const std::string sixteen = "123.123.123.1234";
    // Fields are address, port, name, count and rest. A name of napster in any case, a count below
    // 1000 or a missing field ends the whole parse, keeping the servers found so far, even if good
    // lines follow. Only an address that is too long skips just its own line. A last line without
    // a newline still counts once the space after its count has arrived. Port 70000 keeps 16 bits:
    // 70000 - 65536 = 4464.
    const Case cases[] = {
        {"two servers", "10.0.0.1 8888 OpenNap 5000 a\n10.0.0.2 7777 Other 1200 b\n",
         {{"10.0.0.1", 8888}, {"10.0.0.2", 7777}}},
        {"empty", "", {}},
        {"napster first, any case", "10.0.0.1 8888 nApStEr 5000 x\n10.0.0.2 8888 Net 5000 y\n", {}},
        {"napster later ends the parse", "10.0.0.1 8888 Net 5000 x\n10.0.0.2 8888 NAPSTER 5000 y\n10.0.0.3 8888 N 5000 z\n",
         {{"10.0.0.1", 8888}}},
        {"count 999 ends it for good", "10.0.0.1 8888 Net 5000 x\n10.0.0.2 8888 Net 999 y\n10.0.0.3 8888 Net 9000 z\n",
         {{"10.0.0.1", 8888}}},
        {"count exactly 1000 passes", "10.0.0.1 8888 Net 1000 x\n", {{"10.0.0.1", 8888}}},
        {"missing fifth field's space", "10.0.0.1 8888 Net 5000\n10.0.0.2 8888 Net 5000 y\n", {}},
        {"short line ends it", "10.0.0.1 8888 Net 5000 x\n10.0.0.2 8888\n10.0.0.3 8888 Net 5000 z\n",
         {{"10.0.0.1", 8888}}},
        {"cut-off last line with four fields is taken", "10.0.0.1 8888 Net 5000 x\n10.0.0.2 6699 Net 5000 ab",
         {{"10.0.0.1", 8888}, {"10.0.0.2", 6699}}},
        {"cut-off last line inside the count is not", "10.0.0.1 8888 Net 5000 x\n10.0.0.2 6699 Net 50",
         {{"10.0.0.1", 8888}}},
        {"address too long for a record is skipped", sixteen + " 8888 Net 5000 x\n10.0.0.2 8888 Net 5000 y\n",
         {{"10.0.0.2", 8888}}},
        {"fifteen characters fit", "123.123.123.123 8888 Net 5000 x\n", {{"123.123.123.123", 8888}}},
        {"carriage returns stay in the rest", "10.0.0.1 8888 Net 5000 x\r\n10.0.0.2 8888 Net 5000 y\r\n",
         {{"10.0.0.1", 8888}, {"10.0.0.2", 8888}}},
        {"port kept as 16 bits", "10.0.0.1 70000 Net 5000 x\n", {{"10.0.0.1", 4464}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseServerList(c.text), c.servers);
    }
}

TEST(RedirectorReply, AsTable) {
    struct Case {
        std::string reply;
        std::optional<NapServer> server;
    };
    const Case cases[] = {
        {"10.1.2.3:8888\n", NapServer{"10.1.2.3", 8888}},
        {"napster.example:7777\n", NapServer{"napster.example", 7777}},
        {"10.1.2.3:8888\r\n", NapServer{"10.1.2.3", 8888}},
        {"10.1.2.3:8888", std::nullopt},
        {"10.1.2.3 8888\n", std::nullopt},
        {"\n10.1.2.3:8888", std::nullopt},
        {"", std::nullopt},
        {"127.0.0.1:8888\n", std::nullopt},
        {"127.0.0.1:1\n", std::nullopt},
        {"127.0.0.2:8888\n", NapServer{"127.0.0.2", 8888}},
        {std::string("10.1.2.3:88\0\n", 13), std::nullopt},
        {"10.1.2.3:x\n", NapServer{"10.1.2.3", 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseRedirectorReply(c.reply), c.server) << c.reply;
}

TEST(Accounting, FormBodiesAndTheLoginPayload) {
    EXPECT_EQ(accountFormBody("Tolvane Dovrel notice", "u42", false),
              "Info=Tolvane%20Dovrel%20notice&UserID=u42&Mode=Start");
    EXPECT_EQ(accountFormBody("n", "u42", true), "Info=n&UserID=u42&Mode=Finish");

    // The reply has to repeat this notice exactly before the name and password.
    const std::string notice(40, 'N');
    // The last argument decides the number after the password: 6699 when false, 0 when true.
    EXPECT_EQ(loginPayloadFromReply(notice + "napuser nappass", notice, false),
              "napuser nappass 6699 \"v2.0 BETA 5\" 1");
    EXPECT_EQ(loginPayloadFromReply(notice + "napuser nappass", notice, true), "napuser nappass 0 \"v2.0 BETA 5\" 1");
    // In order: no notice, a notice wrong in its 40th character, nothing after the notice, no
    // password, an empty name, and an empty password after the space.
    for (const std::string& bad : {std::string("napuser nappass"), notice.substr(0, 39) + "Xnapuser nappass", notice,
                                   notice + "napuser", notice + " nappass", notice + "napuser "})
        EXPECT_FALSE(loginPayloadFromReply(bad, notice, false)) << bad;
    // The nick is the text before the first space, so a payload without one gives an empty nick.
    EXPECT_EQ(nickOfLoginPayload("napuser nappass 6699 \"v2.0 BETA 5\" 1"), "napuser");
    EXPECT_EQ(nickOfLoginPayload("nospace"), "");
}

// Sets just the fields that the results body prints; nick, address and lifetime keep their
// defaults.
NapResult result(std::string fileName, std::string md5, int size, int freq, int bits, std::uint16_t speed) {
    NapResult r;
    r.fileName = std::move(fileName);
    r.md5 = std::move(md5);
    r.size = size;
    r.frequency = freq;
    r.bitrate = bits;
    r.linkSpeed = speed;
    return r;
}

TEST(ResultsBody, ByteForByte) {
    NapSearch s;
    s.term = "blue moon & 'more' 100%";
    s.queryId = "q-17";
    s.bitrate = -1;
    s.frequency = 0;
    const std::vector<NapResult> results = {
        result("C:\\Music\\Blue Moon.mp3", "aa11", 4000, 44100, 128, 3),
        result("Tom's 50% & more.mp3", "bb22", 5000, 22050, 64, 65535),
    };
    EXPECT_EQ(resultsFormBody("u42", s, "10.1.2.3", 8888, results),
              "UserID=u42&QueryID=q-17&IP=10.1.2.3&Port=8888&Num=2"
              "&Name=Blue*Moon.mp3|Tom>s*50/*<*more.mp3&Size=4000|5000&Freq=44100|22050&Bits=128|64"
              "&Speed=3|65535&MD5=aa11|bb22&SearchTerm=blue*moon*<*>more>*100/&SearchBits=-1&SearchFreq=0");
    // With no results each list key is still written, with an empty value.
    EXPECT_EQ(resultsFormBody("u42", s, "nap.example", 7777, {}),
              "UserID=u42&QueryID=q-17&IP=nap.example&Port=7777&Num=0&Name=&Size=&Freq=&Bits=&Speed=&MD5="
              "&SearchTerm=blue*moon*<*>more>*100/&SearchBits=-1&SearchFreq=0");
}

TEST(ResultsBody, ResultsThatWouldShiftTheListsAreNotPosted) {
    // A '|' in the folder does no harm because only the file name is posted. In the file name it
    // would make two entries of one, and every later name would pair with the wrong size.
    EXPECT_TRUE(postableResult(result("C:\\a|b\\song.mp3", "m1", 1, 1, 1, 1)));
    EXPECT_FALSE(postableResult(result("C:\\music\\a|b.mp3", "m1", 1, 1, 1, 1)));
    for (const char* md5 : {"a|b", "a&b", "a=b", "a%b", "a\x01", "a b"})
        EXPECT_FALSE(postableResult(result("song.mp3", md5, 1, 1, 1, 1))) << md5;
    EXPECT_TRUE(postableResult(result("song.mp3", "0123abcdef-WMA-FILE", 1, 1, 1, 1)));
}

TEST(ResultsReply, AcceptanceRule) {
    struct Case {
        std::string reply;
        bool accepted;
    };
    // The reply must start with "Spam" in exactly this case and have a question mark among its
    // first nine characters: in "Spam1234?" it is the ninth, in "Spam12345?" the tenth. What
    // follows the question mark does not matter.
    const Case cases[] = {
        {"Spam?", true},         {"Spam?Ok", true},       {"Spam1234?", true},  {"Spam12345?", false},
        {"Spam", false},         {"spam?", false},        {"Spa?m", false},     {"?Spam", false},
        {"", false},             {"Bad!?", false},        {"Spam\r\n?", true},  {"SpamSpamSpam?", false},
    };
    for (const auto& c : cases) EXPECT_EQ(resultsAccepted(c.reply), c.accepted) << c.reply;
}

TEST(TextNumbers, IntegerRules) {
    EXPECT_EQ(textToInt(""), 0);
    EXPECT_EQ(textToInt("  42abc"), 42);
    EXPECT_EQ(textToInt("-1"), -1);
    EXPECT_EQ(textToInt("+7"), 7);
    EXPECT_EQ(textToInt("x1"), 0);
    // Written as a subtraction because 2147483648 does not fit an int literal, so its negation
    // would have a wider type.
    EXPECT_EQ(textToInt("-99999999999"), -2147483647 - 1);
    EXPECT_EQ(textToUnsigned32("4294967296"), 4294967295u);
    // Negative text gives 0 and does not wrap round to 4294967291.
    EXPECT_EQ(textToUnsigned32("-5"), 0u);
}

}  // namespace
}  // namespace tdv::napster::test

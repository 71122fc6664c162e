#include "service/session/HeartbeatReply.h"
#include "service/session/OptimalServer.h"
#include "service/http/ReplyText.h"
#include "service/http/ServiceRequest.h"
#include "service/session/Session.h"

#include <gtest/gtest.h>

using namespace tdv::service;

namespace {

// Holds no "?", so the first mark in a test reply belongs to the version field.
const std::string Notice = "0123456789012345678901234567890123456789";  // 40 bytes

struct OptimalCase {
    const char* name;
    std::string reply;
    bool parses;
    std::string host;
    UpdateDecision decision;
};

// The client's own version, 1.65, decides None whatever else is sent. Otherwise the update is
// mandatory if Forced is exactly "Yes" or MinVersion orders after 1.65, and optional if neither
// holds: "1.65a" comes after, while "1.6" and "1.65" do not.
TEST(OptimalServerReply, FieldsAndUpdateDecision) {
    const OptimalCase cases[] = {
        {"same version ignores Forced and MinVersion", Notice + "1.65?Yes?9.99?svc.example:8080?", true,
         "svc.example:8080", UpdateDecision::None},
        {"forced", Notice + "1.70?Yes?1.00?h?", true, "h", UpdateDecision::Mandatory},
        {"min version after ours", Notice + "1.70?No?1.66?h?", true, "h", UpdateDecision::Mandatory},
        {"min version continuing ours orders after it", Notice + "1.70?No?1.65a?h?", true, "h",
         UpdateDecision::Mandatory},
        {"min version equal to ours", Notice + "1.70?No?1.65?h?", true, "h", UpdateDecision::Optional},
        {"min version a beginning of ours", Notice + "1.70?No?1.6?h?", true, "h", UpdateDecision::Optional},
        {"forced is exactly Yes", Notice + "1.70?yes?1.0?h?ignored rest", true, "h", UpdateDecision::Optional},
        {"no ? after host", Notice + "1.65?No?1.0?h", false, "", UpdateDecision::None},
        {"no ? after version", Notice + "1.65", false, "", UpdateDecision::None},
        {"wrong notice", "X" + Notice.substr(1) + "1.65?No?1.0?h?", false, "", UpdateDecision::None},
        {"short of the notice", Notice.substr(0, 39), false, "", UpdateDecision::None},
        {"proxy error page", "<html><body>Bad Gateway?</body></html>", false, "", UpdateDecision::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = parseOptimalServerReply(c.reply, Notice);
        ASSERT_EQ(reply.has_value(), c.parses);
        // Where no parse is expected, the host and decision in the table are only fillers.
        if (!reply) continue;
        EXPECT_EQ(reply->Host, c.host);
        EXPECT_EQ(optimalServerUpdateDecision(*reply), c.decision);
    }
}

// Two spaces in a row give two escapes; runs are not folded into one.
TEST(OptimalServerReply, NoticeBodyWritesSpacesAsPercent20) {
    EXPECT_EQ(noticeFormBody("Tolvane Dovrel client  v"), "Info=Tolvane%20Dovrel%20client%20%20v");
}

struct LoginCase {
    const char* name;
    std::string reply;
    bool parses;
    bool rejected;
    std::string id;
};

// Only a status of exactly "Bad!" rejects, and a rejected reply still delivers its id. The id is
// all that follows the first "?" and may have 0 to 44 bytes. A space, a line end or another "?" in
// it voids the whole reply; nothing is trimmed.
TEST(LoginReply, StatusAndSessionId) {
    const LoginCase cases[] = {
        {"accepted", "Good?A1B2C3", true, false, "A1B2C3"},
        {"any other status accepts", "whatever?id7", true, false, "id7"},
        {"rejected", "Bad!?guest-42", true, true, "guest-42"},
        {"rejected status is exact", "Bad!!?x", true, false, "x"},
        {"empty id", "Good?", true, false, ""},
        {"no ?", "Good", false, false, ""},
        {"no ? after Bad!", "Bad!", false, false, ""},
        {"id of 44 bytes", "Good?" + std::string(44, 'z'), true, false, std::string(44, 'z')},
        {"id of 45 bytes", "Good?" + std::string(45, 'z'), false, false, ""},
        {"id with a line end", "Good?abc\r\n", false, false, ""},
        {"id with a space", "Good?a b", false, false, ""},
        {"id with a query mark", "Good?a?b", false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = parseLoginReply(c.reply);
        ASSERT_EQ(reply.has_value(), c.parses);
        if (!reply) continue;
        EXPECT_EQ(reply->rejected, c.rejected);
        EXPECT_EQ(reply->userId, c.id);
    }
}

// Each byte is swapped for one other, so the length never changes. None of the replacements "*",
// "<", ">" and "/" is itself replaced, which is why a second pass has no effect. The case with a
// zero byte needs its explicit length of 4, or the string would end after "a".
TEST(FormSafe, ReplacesTheFourBytesInPlace) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Rock & Roll's 100% hits.mp3", "Rock*<*Roll>s*100/*hits.mp3"},
        {"plain", "plain"},
        {"", ""},
        {"&&''  %%", "<<>>**//"},
        {std::string("a\0b\xff", 4), std::string("a\0b\xff", 4)},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        FormSafe(text);
        EXPECT_EQ(text, c.out);
        EXPECT_EQ(text.size(), c.in.size());
        FormSafe(text);
        EXPECT_EQ(text, c.out) << "a second pass changes nothing more";
    }
}

// Versions are compared as bytes, not as numbers: "9" is not before "10", because "9" is greater
// than "1". Bytes count as unsigned, so 0x80 comes after "z" (0x7A); with signed characters the
// last case would turn out true.
TEST(VersionOrder, ByteWiseWithShorterFirst) {
    struct Case {
        std::string a, b;
        bool before;
    } cases[] = {
        {"1.65", "1.65", false},   {"1.65", "1.65a", true}, {"1.65a", "1.65", false},
        {"1.6", "1.65", true},     {"1.65", "1.6", false},  {"1.65", "1.7", true},
        {"1.65", "10.0", true},    {"9", "10", false},      {"", "1", true},
        {"1.65", "1.65\x80", true}, {"1.65\x80", "1.65z", false},
    };
    for (const auto& c : cases) EXPECT_EQ(versionOrdersBefore(c.a, c.b), c.before) << c.a << " vs " << c.b;
    EXPECT_TRUE(isProgramVersion("1.65"));
    EXPECT_FALSE(isProgramVersion("1.65a"));
    EXPECT_FALSE(isProgramVersion("1.6"));
    EXPECT_FALSE(isProgramVersion(" 1.65"));
}

// The first "?" and one byte after it are skipped, whatever stands before them, and each of the
// five fields must then be closed by its own "?". The value of rest is an offset into the original
// text, here 23: 4 bytes skipped, then fields of 5, 3, 5, 2 and 4 bytes with their marks.
TEST(HeartbeatReplyHead, SkipsPrefixAndOneByteThenCutsFiveFields) {
    auto head = parseHeartbeatHead("OK?\n1.65?No?1.00?0?Yes?rest");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->Version, "1.65");
    EXPECT_EQ(head->Forced, "No");
    EXPECT_EQ(head->MinVersion, "1.00");
    EXPECT_EQ(head->Reconnect, "0");
    EXPECT_EQ(head->Chat, "Yes");
    EXPECT_EQ(std::string("OK?\n1.65?No?1.00?0?Yes?rest").substr(head->rest), "rest");

    EXPECT_FALSE(parseHeartbeatHead("no mark at all"));
    EXPECT_FALSE(parseHeartbeatHead("OK?\n1.65?No?1.00?0?Yes"));
    EXPECT_FALSE(parseHeartbeatHead("OK?"));
    EXPECT_FALSE(parseHeartbeatHead(""));
}

// The second argument is a ceiling, so a number too long for any integer gives 1000 and does not
// overflow. A minus sign is no digit: "-3" gives 0, the same as empty text.
TEST(LeadingDecimal, DigitsSaturatingAndNothingElse) {
    EXPECT_EQ(leadingDecimal("120", 1000), 120);
    EXPECT_EQ(leadingDecimal("5 minutes", 1000), 5);
    EXPECT_EQ(leadingDecimal("-3", 1000), 0);
    EXPECT_EQ(leadingDecimal("", 1000), 0);
    EXPECT_EQ(leadingDecimal("99999999999999999999999", 1000), 1000);
}

}  // namespace

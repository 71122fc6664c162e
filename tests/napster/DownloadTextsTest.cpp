// The texts of a Napster download: the server's acknowledgement, the user's address and
// file name, the push announcement and the word a download is searched for again.
#include "napster/DownloadAck.h"
#include "napster/PushAnnouncement.h"
#include "napster/SearchWord.h"

#include <gtest/gtest.h>

namespace tdv::napster {
namespace {

// A row pairs a payload with the acknowledgement expected from it, and the test walks the rows
// comparing field by field. An empty ack means the parser must refuse the payload. The other table
// tests here follow the same pattern, so a new case is a new row.
struct AckCase {
    const char* name;
    std::string payload;
    std::optional<DownloadAck> ack;
};

// The quoted file name anchors the parse: without a space after the nick and both quotes there is
// no result. What follows the name may be missing, which leaves md5 empty and the link speed 0,
// and a lone number before it is the ip, with port 0. A port of 70000 or -1 refuses the whole
// payload; cut to 16 bits, 70000 would pass as 4464.
TEST(DownloadAckTest, ParsesAsTable) {
    const std::string longNick(60, 'n');
    const AckCase cases[] = {
        {"direct", "lena 16777343 6699 \"C:\\Music\\Blue Moon.mp3\" 3f2a9c 3",
         DownloadAck{"lena", 16777343, 6699, "C:\\Music\\Blue Moon.mp3", "3f2a9c", 3}},
        {"push", "otto 33663168 0 \"a b.mp3\" ff 0", DownloadAck{"otto", 33663168, 0, "a b.mp3", "ff", 0}},
        {"long nick and md5 kept whole", longNick + " 1 2 \"x.mp3\" " + std::string(50, 'f') + " 7",
         DownloadAck{longNick, 1, 2, "x.mp3", std::string(50, 'f'), 7}},
        {"nothing after the name", "lena 1 2 \"x.mp3\"", DownloadAck{"lena", 1, 2, "x.mp3", "", 0}},
        {"no link speed", "lena 1 2 \"x.mp3\" abc", DownloadAck{"lena", 1, 2, "x.mp3", "abc", 0}},
        {"no port", "lena 1 \"x.mp3\" abc 3", DownloadAck{"lena", 1, 0, "x.mp3", "abc", 3}},
        {"no quotes", "lena 16777343 6699 x.mp3 3f2a9c 3", std::nullopt},
        {"one quote", "lena 16777343 6699 \"x.mp3 3f2a9c 3", std::nullopt},
        {"no space after the nick", "lena\"x.mp3\"", std::nullopt},
        {"port out of range", "lena 1 70000 \"x.mp3\" a 1", std::nullopt},
        {"negative port", "lena 1 -1 \"x.mp3\" a 1", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ack = parseDownloadAck(c.payload);
        // Presence is compared first, and a mismatch ends the test, so the checks below never read
        // an empty optional.
        ASSERT_EQ(ack.has_value(), c.ack.has_value());
        if (!ack) continue;
        EXPECT_EQ(ack->nick, c.ack->nick);
        EXPECT_EQ(ack->ip, c.ack->ip);
        EXPECT_EQ(ack->port, c.ack->port);
        EXPECT_EQ(ack->fileName, c.ack->fileName);
        EXPECT_EQ(ack->md5, c.ack->md5);
        EXPECT_EQ(ack->linkSpeed, c.ack->linkSpeed);
    }
}

TEST(DownloadAckTest, AddressIsWrittenLowestByteFirst) {
    // 16777343 is 0x0100007f, so its bytes from the lowest up are 127, 0, 0 and 1.
    EXPECT_EQ(napAddressText(16777343), "127.0.0.1");
    EXPECT_EQ(napAddressText(0x0403020a), "10.2.3.4");
    EXPECT_EQ(napAddressText(0xffffffff), "255.255.255.255");
    EXPECT_EQ(napAddressText(0), "0.0.0.0");
}

// The name is cut after the last backslash, or after the last slash if it has no backslash.
// Nothing is returned when the rest is empty, a dot or two dots, or keeps a drive colon as in
// C:x.mp3.
TEST(DownloadAckTest, StoredFileNameAsTable) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"C:\\Music\\Blue Moon.mp3", "Blue Moon.mp3"},
        {"music/rock/x.mp3", "x.mp3"},
        {"a/b\\c.mp3", "c.mp3"},  // the backslash wins over a later slash
        {"a\\b/c.mp3", "b/c.mp3"},
        {"plain.mp3", "plain.mp3"},
        {"C:\\Music\\", std::nullopt},
        {"C:\\Music\\..", std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
        {"C:x.mp3", std::nullopt},
    };
    for (const auto& [name, stored] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(storedFileName(name), stored);
    }
}

TEST(DownloadAckTest, RequestAndKeyText) {
    EXPECT_EQ(nickAndQuotedName("lena", "C:\\a b.mp3"), "lena \"C:\\a b.mp3\"");
}

// The two expectations are independent: parsed may hold a value while endsInSize is false, so a
// successful parse does not show that the announcement has fully arrived.
struct AnnouncementCase {
    const char* text;
    bool endsInSize;
    std::optional<PushAnnouncement> parsed;
};

// The size is read from two characters past the last quote, skipping one for the space. Without
// that space, 4096 loses its 4 and reads as 096, giving 96. A true endsInSizeField is not final
// either: a size ending in 4 may still grow to 4096.
TEST(PushAnnouncementTest, SizeFieldAndParseAsTable) {
    const AnnouncementCase cases[] = {
        {"lena \"x.mp3\" 4096", true, PushAnnouncement{"lena \"x.mp3\"", 4096}},
        {"lena \"x.mp3\" 4", true, PushAnnouncement{"lena \"x.mp3\"", 4}},
        {"lena \"x.mp3\" ", false, PushAnnouncement{"lena \"x.mp3\"", 0}},
        {"lena \"x.mp3\"", false, PushAnnouncement{"lena \"x.mp3\"", 0}},
        {"lena \"x.m", false, PushAnnouncement{"lena \"", 0}},
        // A quote inside the name: the last one counts, so the name may still go on.
        {"lena \"my \"best\" 1", true, PushAnnouncement{"lena \"my \"best\"", 1}},
        {"lena \"my \"best\" 1 b.mp3\" 77", true, PushAnnouncement{"lena \"my \"best\" 1 b.mp3\"", 77}},
        {"lena \"x.mp3\" 40x", false, PushAnnouncement{"lena \"x.mp3\"", 40}},
        {"lena \"x.mp3\"4096", false, PushAnnouncement{"lena \"x.mp3\"", 96}},
        {"lena x.mp3 4096", false, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(endsInSizeField(c.text), c.endsInSize);
        const auto parsed = parsePushAnnouncement(c.text);
        ASSERT_EQ(parsed.has_value(), c.parsed.has_value());
        if (!parsed) continue;
        EXPECT_EQ(parsed->text, c.parsed->text);
        EXPECT_EQ(parsed->size, c.parsed->size);
    }
}

// The first run needs at least three letters, must start within the first 70 characters and must
// end by the 78th. A run that goes further gives nothing rather than a shortened word.
TEST(SearchWordTest, FirstRunOfLettersAsTable) {
    // After 69 digits the letters start at index 69, the last start allowed; one more digit puts
    // them out of reach.
    const std::string digits69(69, '1');
    const std::string digits70(70, '1');
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"Blue Moon.mp3", "Blue"},
        {"01 - Yellow.mp3", "Yellow"},
        {"abc", "abc"},
        {"07 My2 song.mp3", std::nullopt},  // the first run is too short; later ones are not looked at
        {"ab", std::nullopt},
        {"2001.mp3", std::nullopt},
        {"", std::nullopt},
        {"12345", std::nullopt},
        {"\xe9\xe9 song.mp3", "song"},  // bytes above 127 are no letters
        {"\xe9t\xe9 song.mp3", std::nullopt},  // ... and end a run: "t" alone
        {digits69 + "abc.mp3", "abc"},   // starts at the 70th character
        {digits70 + "abc.mp3", std::nullopt},
        {std::string(60, '1') + std::string(18, 'a') + "1", std::string(18, 'a')},  // ends at the 78th
        {std::string(60, '1') + std::string(19, 'a'), std::nullopt},                 // reaches the 79th
        {std::string(60, '1') + std::string(30, 'a'), std::nullopt},
        {std::string(100, 'a'), std::nullopt},
    };
    for (const auto& [name, word] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(searchWordOf(name), word);
    }
}

}  // namespace
}  // namespace tdv::napster

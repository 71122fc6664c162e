// The order results stand in the cache, and their aging.
#include "napster/ResultCache.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tdv::napster::test {
namespace {

using Entry = std::pair<std::string, int>;  // md5, link speed

// Flattens the cache into checksum and speed pairs, front to back, so one vector comparison checks
// both what is cached and where it stands. The speed widens to int, so 65535 stays positive.
std::vector<Entry> order(const ResultCache& cache) {
    std::vector<Entry> out;
    for (const auto& r : cache.entries()) out.emplace_back(r.md5, r.linkSpeed);
    return out;
}

// Sets just the checksum and the speed. The other fields keep the defaults of NapResult, and the
// aging test relies on that for the starting lifetime.
NapResult result(const std::string& md5, std::uint16_t speed) {
    NapResult r;
    r.md5 = md5;
    r.linkSpeed = speed;
    return r;
}

TEST(ResultCache, InsertOrderAsTable) {
    struct Case {
        const char* name;
        std::vector<Entry> inserted;
        std::vector<Entry> expected;
    };
    // Entries with one checksum form a run, fastest first, and a new checksum goes to the end. In
    // "middle of a run" the 5 passes the 9 and lands before the 1.
    const Case cases[] = {
        {"slower then faster", {{"a", 2}, {"a", 5}}, {{"a", 5}, {"a", 2}}},
        {"faster then slower", {{"a", 5}, {"a", 2}}, {{"a", 5}, {"a", 2}}},
        {"other checksums keep arrival order", {{"a", 1}, {"b", 9}, {"c", 5}}, {{"a", 1}, {"b", 9}, {"c", 5}}},
        {"joins its run, not the end", {{"a", 3}, {"b", 1}, {"a", 2}}, {{"a", 3}, {"a", 2}, {"b", 1}}},
        {"equal speed goes first", {{"a", 3}, {"a", 3}, {"b", 0}}, {{"a", 3}, {"a", 3}, {"b", 0}}},
        {"middle of a run", {{"a", 9}, {"a", 1}, {"a", 5}}, {{"a", 9}, {"a", 5}, {"a", 1}}},
        {"speed compared unsigned", {{"a", 1}, {"a", 65535}}, {{"a", 65535}, {"a", 1}}},
        {"checksums compared exactly", {{"a", 1}, {"A", 9}}, {{"a", 1}, {"A", 9}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResultCache cache;
        for (const auto& [md5, speed] : c.inserted) cache.insert(result(md5, static_cast<std::uint16_t>(speed)));
        EXPECT_EQ(order(cache), c.expected);
    }
}

// Pairs of checksum and speed can't tell two equal entries apart, so the nick shows which one went
// in front.
TEST(ResultCache, EqualSpeedInsertedBeforeTheEqualOne) {
    ResultCache cache;
    NapResult first = result("a", 3);
    first.nick = "first";
    NapResult second = result("a", 3);
    second.nick = "second";
    cache.insert(first);
    cache.insert(second);
    EXPECT_EQ(cache.entries().front().nick, "second");
}

TEST(ResultCache, TakeRemovesTheFastestOfTheChecksum) {
    ResultCache cache;
    for (const auto& [md5, speed] : std::vector<Entry>{{"a", 2}, {"b", 4}, {"a", 5}})
        cache.insert(result(md5, static_cast<std::uint16_t>(speed)));
    auto taken = cache.take({"a", 0, ""});
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->linkSpeed, 5);
    EXPECT_FALSE(cache.take({"c", 0, ""}));
    EXPECT_EQ(order(cache), (std::vector<Entry>{{"a", 2}, {"b", 4}}));
}

TEST(ResultCache, TakeWantsTheSizeTooAndTheNameWhereTheChecksumIsBlank) {
    const std::string zeros(32, '0');
    const auto offered = [&](const std::string& md5, int size, const std::string& name, const std::string& nick) {
        NapResult r = result(md5, 3);
        r.size = size;
        r.fileName = name;
        r.nick = nick;
        return r;
    };
    struct Case {
        const char* name;
        ResultWanted wanted;
        const char* nick;  // of the result taken; "" for none
    };
    const Case cases[] = {
        {"checksum and size", {"f00d", 5000, "anything.mp3"}, "real"},
        {"checksum of another size", {"f00d", 5001, "Song.mp3"}, ""},
        {"blank checksum: size and base name", {zeros, 7000, "Other.mp3"}, "other"},
        {"blank checksum: a folder in the ticket's name", {zeros, 6000, "D:\\x\\Song.mp3"}, "song"},
        {"blank checksum, name of another size", {zeros, 7000, "Song.mp3"}, ""},
        {"blank checksum, unknown name", {zeros, 6000, "song.mp3"}, ""},
        {"a short blank checksum is blank too", {"0", 9, "Tiny.mp3"}, "tiny"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResultCache cache;
        cache.insert(offered("f00d", 5000, "C:\\Music\\Song.mp3", "real"));
        cache.insert(offered(zeros, 6000, "C:\\Music\\Song.mp3", "song"));
        cache.insert(offered(zeros, 7000, "E:\\Other.mp3", "other"));
        cache.insert(offered("0", 9, "Tiny.mp3", "tiny"));
        const auto taken = cache.take(c.wanted);
        EXPECT_EQ(taken ? taken->nick : std::string(), c.nick);
    }
    EXPECT_FALSE(isBlankMd5(""));
    EXPECT_FALSE(isBlankMd5("00000000000000000000000000000001"));
}

// The first pass brings fresh from its default of 10 to 5, old from 5 to 0 and odd from 7 to 2, so
// just old goes. In the second pass odd has less than five left and must go too, although it
// doesn't land exactly on zero.
TEST(ResultCache, AgingTakesFiveAndRemovesWhatReachesZero) {
    ResultCache cache;
    NapResult fresh = result("fresh", 1);
    NapResult old = result("old", 1);
    old.lifetime = 5;
    NapResult odd = result("odd", 1);
    odd.lifetime = 7;
    cache.insert(fresh);
    cache.insert(old);
    cache.insert(odd);
    cache.age();
    EXPECT_EQ(order(cache), (std::vector<Entry>{{"fresh", 1}, {"odd", 1}}));
    EXPECT_EQ(cache.entries().front().lifetime, 5);
    cache.age();
    EXPECT_TRUE(cache.empty());
}

}  // namespace
}  // namespace tdv::napster::test

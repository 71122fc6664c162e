// The in-memory share lists and the search index over their names: order and
// matching as the site has always had them, across the sorted and the recent rows.
#include "refservice/SharedFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tdv::refservice::test {
namespace {

// Fills share lists directly, without the service, and checks what search, find and the member's
// listing give back. An entry goes in as a plain row of fields whose number depends on its kind,
// and comes out of a search as a record with a sequence number, which find takes for a later
// lookup. The session passed to store matters only for replacing or adding; searches and listings
// go by member.
std::vector<std::string> other(const std::string& name) { return {name, "/m", "1", "A"}; }
// Eleven fields in the order of the MP3 share post: name, folder, size, frequency, bit rate,
// genre, title, artist, album, comment, year. Other files have four, so the two row kinds cannot
// be swapped.
std::vector<std::string> mp3(const std::string& name) {
    return {name, "/music", "4096", "44100", "128", "12", "T", "Ar", "Al", "C", "1999"};
}

auto everyone = [](const std::string&) { return true; };

// The member is put in front so that equal names from different members can be told apart when the
// order is checked.
std::vector<std::string> names(const std::vector<SharedFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.member + ":" + f.name);
    return out;
}

TEST(SharedFiles, SearchOrdersByNameWithoutCaseThenMemberThenKindAndMatchesSubstringsWithoutCase) {
    SharedFiles shares;
    shares.store("s1", "bob", ShareKind::Other, {other("Blue.txt"), other("zebra blue.txt")});
    shares.store("s1", "bob", ShareKind::Mp3, {mp3("blue.mp3")});
    shares.store("s2", "amy", ShareKind::Mp3, {mp3("BLUE.mp3"), mp3("red.mp3")});
    EXPECT_EQ(names(shares.search("bLuE", 10, everyone)),
              (std::vector<std::string>{"amy:BLUE.mp3", "bob:blue.mp3", "bob:Blue.txt", "bob:zebra blue.txt"}));
    // Both blue.mp3 entries match, so the limit of 1 must be applied after ordering, or bob's
    // could come back instead of amy's.
    EXPECT_EQ(names(shares.search("ue.m", 1, everyone)), (std::vector<std::string>{"amy:BLUE.mp3"}));
    EXPECT_TRUE(shares.search("%", 10, everyone).empty()) << "no character acts as a wildcard";
    EXPECT_EQ(shares.search("", 10, everyone).size(), 5u);
}

TEST(SharedFiles, AHitRunningFromOneNameIntoTheNextIsNoMatch) {
    SharedFiles shares;
    // Next to each other, "abc" and "def" contain "cd" across their border. A search over joined
    // names must drop such a hit and still find the one inside "xcdx".
    shares.store("s1", "amy", ShareKind::Other, {other("abc"), other("def"), other("xcdx")});
    EXPECT_EQ(names(shares.search("cd", 10, everyone)), (std::vector<std::string>{"amy:xcdx"}));
}

TEST(SharedFiles, OnlyListedMembersAreFound) {
    SharedFiles shares;
    shares.store("s1", "amy", ShareKind::Other, {other("song.txt")});
    shares.store("s2", "bob", ShareKind::Other, {other("song.txt")});
    auto onlyBob = [](const std::string& m) { return m == "bob"; };
    EXPECT_EQ(names(shares.search("song", 10, onlyBob)), (std::vector<std::string>{"bob:song.txt"}));
}

TEST(SharedFiles, ASessionsFirstPostOfAKindReplacesTheMembersListOfThatKind) {
    SharedFiles shares;
    shares.store("s1", "amy", ShareKind::Mp3, {mp3("old.mp3")});
    shares.store("s1", "amy", ShareKind::Other, {other("kept.txt")});
    shares.store("s1", "amy", ShareKind::Mp3, {mp3("more.mp3")});
    // Taken while the entry still exists. That "old" is found here also shows that the same
    // session's second MP3 post added to the list.
    const long long oldSeq = shares.search("old", 1, everyone).at(0).seq;
    shares.store("s2", "amy", ShareKind::Mp3, {mp3("new.mp3")});
    const auto all = shares.of("amy");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0][0], "new.mp3");
    EXPECT_EQ(all[1][0], "kept.txt") << "the other kind stays";
    EXPECT_FALSE(shares.find(ShareKind::Mp3, oldSeq)) << "a replaced entry has no download link";
    EXPECT_TRUE(shares.search("old", 10, everyone).empty());
    auto found = shares.search("new", 1, everyone);
    ASSERT_EQ(found.size(), 1u);
    auto again = shares.find(ShareKind::Mp3, found[0].seq);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->name, "new.mp3");
    EXPECT_EQ(again->folder, "/music");
    EXPECT_EQ(again->bitrate, "128");
    // MP3 rows carry no type field, so the "M" comes from the kind.
    EXPECT_EQ(again->type, "M");
    EXPECT_FALSE(shares.find(ShareKind::Other, 0));
    EXPECT_FALSE(shares.find(ShareKind::Other, 99));
}

TEST(SharedFiles, ManyPostsKeepTheOrderAcrossTheFoldedAndTheRecentRows) {
    SharedFiles shares;
    // Enough entries for several foldings of the recent rows into the sorted ones.
    std::vector<std::string> expected;
    for (int post = 0; post < 400; ++post) {
        std::vector<std::vector<std::string>> batch;
        for (int i = 0; i < 50; ++i) {
            // 7919 shares no factor with 20000, so the 20000 entries get each number from 0 to
            // 19999 once, in scattered order: 0, 7919, 15838, 3757. The largest product, about 158
            // million, fits an int.
            const int n = (post * 50 + i) * 7919 % 20000;
            batch.push_back(other("file " + std::to_string(n) + (n % 3 == 0 ? " hit" : "")));
        }
        // Session and member change together, so each member keeps one session and its later posts
        // add. Member m1 gets posts 1, 5, up to 397: 100 batches of 50.
        shares.store("s" + std::to_string(post % 4), "m" + std::to_string(post % 4), ShareKind::Other, batch);
    }
    const auto found = shares.search("HIT", 200, everyone);
    ASSERT_EQ(found.size(), 200u);
    for (std::size_t i = 1; i < found.size(); ++i) {
        std::string a = found[i - 1].name, b = found[i].name;
        EXPECT_TRUE(a < b || (a == b && found[i - 1].member < found[i].member)) << a << " then " << b;
    }
    // Names are ordered as text, not by number, and no other name has a 0 right after "file ".
    EXPECT_EQ(found.front().name, "file 0 hit");
    EXPECT_EQ(shares.of("m1").size(), 100u * 50u);
}

TEST(SharedFiles, AnEntryWithTheWrongNumberOfFieldsIsRefusedWholeBatch) {
    SharedFiles shares;
    // The first entry is valid and the second has two fields instead of four. All rows must be
    // checked before any is stored, or "a" would remain.
    EXPECT_THROW(shares.store("s1", "amy", ShareKind::Other, {other("a"), {"b", "/m"}}), std::invalid_argument);
    EXPECT_TRUE(shares.of("amy").empty());
}

}  // namespace
}  // namespace tdv::refservice::test

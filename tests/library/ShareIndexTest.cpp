// The record index against the plain definitions it replaces: walks over every record
// with isAtOrUnder, in record order, over folder names chosen to sit next to each other
// in byte order ("a b" and "a-b" sort between "a" and "a/b").
#include "library/LibraryPaths.h"
#include "library/ShareIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace tdv::library {
namespace {

// Checks ShareIndex by numbers: cacheOf stamps each record with its list position as folderTime,
// and times and remainingTimes turn results back into those positions. The first two tests work
// out the expected positions from Folders on their own and then compare. The last test follows a
// single index through removals, an append and edits to its files, where each step relies on the
// state left by the one before.
const std::vector<std::string> Folders{
    "/m/a/b", "/m",   "/m/a",     "/m/a b", "/m/a-b", "/m/a/b c", "/m/", "/m//x", "/m0",  "/m a",
    "/m/a",   "/m.b", "/m/ab",    "/m/a/",  "/n/a",   "/m/a\x01", "/m/z", "/m/a/b/c/d", "/", "/m/\xff",
};

ShareCache cacheOf(const std::vector<std::string>& folders) {
    ShareCache cache;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        auto p = std::make_unique<ShareCache::Path>();
        p->folder = folders[i];
        p->folderTime = static_cast<std::int32_t>(i);  // tells apart two records of one folder
        cache.paths.push_back(std::move(p));
    }
    return cache;
}

std::vector<std::int32_t> times(const std::vector<ShareIndex::Path*>& records) {
    std::vector<std::int32_t> out;
    for (const auto* p : records) out.push_back(p->folderTime);
    return out;
}

// Reads the index's own list instead of asking a lookup, so it shows which records are gone and
// that the rest kept their order.
std::vector<std::int32_t> remainingTimes(ShareIndex& index) {
    std::vector<std::int32_t> out;
    for (const auto& p : index.cache().paths) out.push_back(p->folderTime);
    return out;
}

// The queries: every folder above, and a few that hold no record.
std::vector<std::string> queries() {
    std::vector<std::string> q = Folders;
    for (const char* extra : {"/m/a/b/c", "/x", "/m/a b/", "/"}) q.push_back(extra);
    return q;
}

TEST(ShareIndex, SubtreesAreWhatAWalkOverEveryRecordFinds) {
    ShareIndex index(cacheOf(Folders));
    for (const std::string& q : queries()) {
        SCOPED_TRACE(q);
        std::vector<std::int32_t> expected;
        for (std::size_t i = 0; i < Folders.size(); ++i)
            if (isAtOrUnder(Folders[i], q)) expected.push_back(static_cast<std::int32_t>(i));
        // Compared unsorted: atOrUnder has to return its records in list order.
        EXPECT_EQ(times(index.atOrUnder(q)), expected);

        std::vector<std::int32_t> above;
        for (std::size_t i = 0; i < Folders.size(); ++i)
            if (isAtOrUnder(q, Folders[i])) above.push_back(static_cast<std::int32_t>(i));
        // Sorted first, so the order in which atOrAbove returns its records is left open.
        std::vector<std::int32_t> found = times(index.atOrAbove(q));
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, above);

        const ShareIndex::Path* first = index.first(q);
        // find stops at the lowest position, so for "/m/a", held at 2 and 10, first must return
        // the record stamped 2.
        auto it = std::find(Folders.begin(), Folders.end(), q);
        if (it == Folders.end())
            EXPECT_EQ(first, nullptr);
        else
            EXPECT_EQ(first ? first->folderTime : -1, static_cast<std::int32_t>(it - Folders.begin()));
    }
}

TEST(ShareIndex, RemovingBelowAFolderMatchesTheWalk) {
    struct Case {
        const char* folder;
        std::set<std::string> names;
    } cases[] = {
        {"/m", {"a"}}, {"/m", {}}, {"/m/", {"a", "z"}}, {"/m/a", {"b"}}, {"/m", {"a b", "x"}}, {"/", {"m"}},
        {"/m", {"a", "a b", "a-b", "ab", "z", "\xff", "a\x01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = c.folder;
        std::vector<std::int32_t> expected;
        for (std::size_t i = 0; i < Folders.size(); ++i) {
            const std::string& f = Folders[i];
            bool removed = false;
            if (f.size() > folder.size() && isAtOrUnder(f, folder)) {
                std::string_view rest = std::string_view(f).substr(folder.size());
                if (rest.front() == '/') rest.remove_prefix(1);
                removed = !c.names.count(std::string(rest.substr(0, rest.find('/'))));
            }
            if (!removed) expected.push_back(static_cast<std::int32_t>(i));
        }
        ShareIndex index(cacheOf(Folders));
        std::vector<std::string> names(c.names.begin(), c.names.end());
        std::sort(names.begin(), names.end());
        index.removeBelowExcept(folder, names);
        EXPECT_EQ(remainingTimes(index), expected);
        // What is left is still found: the index kept step with the removals.
        for (const std::string& q : queries())
            for (const auto* p : index.atOrUnder(q)) EXPECT_TRUE(isAtOrUnder(p->folder, q));
    }
}

// Many records below one listed name are all kept, however the removal goes past them.
TEST(ShareIndex, RemovingBelowAFolderKeepsEveryRecordUnderAListedName) {
    std::vector<std::string> folders{"/m/b"};
    for (int i = 0; i < 20; ++i) folders.push_back("/m/a/" + std::to_string(i));
    folders.push_back("/m/c/x");
    folders.push_back("/m/a");
    ShareIndex index(cacheOf(folders));
    index.removeBelowExcept("/m", {"a", "c"});
    std::vector<std::int32_t> expected;
    for (std::int32_t i = 1; i <= 22; ++i) expected.push_back(i);
    EXPECT_EQ(remainingTimes(index), expected) << "only /m/b goes";
    index.removeBelowExcept("/m", {"c"});
    EXPECT_EQ(remainingTimes(index), (std::vector<std::int32_t>{21}));
}

TEST(ShareIndex, RecordsAndFilesKeepTheirOrderThroughChanges) {
    ShareIndex index(cacheOf({"/m/a", "/m/b", "/m/a"}));
    ShareIndex::Path* a = index.first("/m/a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->folderTime, 0);
    index.remove(a);
    EXPECT_EQ(index.first("/m/a")->folderTime, 2) << "the next record of that folder";
    ShareIndex::Path* c = index.append("/m/a/c", 7);
    index.removeAtOrUnder("/m/b");
    // Positions 0 and 1 are gone; the appended record carries the 7 given to append and comes
    // last.
    EXPECT_EQ(times(index.atOrUnder("/m")), (std::vector<std::int32_t>{2, 7}));

    auto song = [](const char* name, std::int32_t size) {
        auto m = std::make_unique<ShareCache::MP3>();
        m->fileName = name;
        m->fileSize = size;
        return m;
    };
    index.addMp3(*c, song("x.mp3", 10));
    // Differs from the first file in case alone; the two must stay separate files.
    index.addMp3(*c, song("X.mp3", 10));
    auto any = [](ShareIndex::Path&) { return true; };
    auto none = [](ShareIndex::Path&) { return false; };
    EXPECT_TRUE(index.anyMp3Holder("x.mp3", 10, any));
    // Name and size match here, but a holder counts only if the predicate accepts its record.
    EXPECT_FALSE(index.anyMp3Holder("x.mp3", 10, none));
    EXPECT_FALSE(index.anyMp3Holder("x.mp3", 11, any));
    ShareIndex::MP3* x = index.findMp3(*c, "x.mp3");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(index.findMp3(*c, "X.mp3")->fileName, "X.mp3");
    index.setMp3Size(*c, *x, 11);
    // X.mp3 still has size 10, so this also shows that case matters in the name.
    EXPECT_FALSE(index.anyMp3Holder("x.mp3", 10, any));
    EXPECT_TRUE(index.anyMp3Holder("x.mp3", 11, any));
    index.removeMp3(*c, x);
    EXPECT_EQ(index.findMp3(*c, "x.mp3"), nullptr);
    EXPECT_FALSE(index.anyMp3Holder("x.mp3", 11, any));
    index.remove(c);
    // X.mp3 was still in c: removing a record must also take its files out of the lookup by name
    // and size.
    EXPECT_FALSE(index.anyMp3Holder("X.mp3", 10, any));
    EXPECT_EQ(remainingTimes(index), (std::vector<std::int32_t>{2}));
}

// Lookups hold no copy of a name: when the file whose name a key showed goes, the key
// shows the next holder's, and every lookup still finds what is left (ASan would see
// a lookup through a freed name).
TEST(ShareIndex, AKeyOutlivesTheFileItWasFirstMadeFrom) {
    ShareIndex index(cacheOf({"/m/a", "/m/b"}));
    ShareIndex::Path* a = index.first("/m/a");
    ShareIndex::Path* b = index.first("/m/b");
    auto song = [](std::int32_t size) {
        auto m = std::make_unique<ShareCache::MP3>();
        m->fileName = std::string("a name long enough to live on the heap.mp3");
        m->fileSize = size;
        return m;
    };
    const std::string name = "a name long enough to live on the heap.mp3";
    index.addMp3(*a, song(10));
    index.addMp3(*b, song(10));
    index.addMp3(*b, song(10));  // a record read from a file may list one file twice
    std::vector<const ShareIndex::Path*> seen;
    auto collect = [&](ShareIndex::Path& p) {
        seen.push_back(&p);
        return false;
    };

    index.removeMp3(*a, index.findMp3(*a, name));
    EXPECT_EQ(index.findMp3(*a, name), nullptr);
    index.anyMp3Holder(name, 10, collect);
    EXPECT_EQ(seen, (std::vector<const ShareIndex::Path*>{b, b}));

    index.removeMp3(*b, index.findMp3(*b, name));
    ASSERT_NE(index.findMp3(*b, name), nullptr) << "its second file of that name";
    seen.clear();
    index.anyMp3Holder(name, 10, collect);
    EXPECT_EQ(seen, (std::vector<const ShareIndex::Path*>{b}));

    index.setMp3Size(*b, *index.findMp3(*b, name), 12);
    EXPECT_FALSE(index.anyMp3Holder(name, 10, [](ShareIndex::Path&) { return true; }));
    EXPECT_TRUE(index.anyMp3Holder(name, 12, [](ShareIndex::Path&) { return true; }));
    index.remove(b);
    EXPECT_FALSE(index.anyMp3Holder(name, 12, [](ShareIndex::Path&) { return true; }));
    EXPECT_EQ(index.first("/m/b"), nullptr);
}

// A record the scan makes from one listing keeps no name lookup of its own: its files
// are found by walking its list, and the duplicate lookup still sees them, through
// changes and removals, beside a loaded record listing the same song (ASan would see a
// key left viewing a freed name).
TEST(ShareIndex, ARecordMadeFromOneListingIsFoundWithoutANameLookup) {
    ShareIndex index(cacheOf({"/m/loaded"}));
    ShareIndex::Path* loaded = index.first("/m/loaded");
    ShareIndex::Path* listed = index.append("/m/listed", 5, true);
    EXPECT_TRUE(listed->madeByThisScan);
    const std::string name = "a name long enough to live on the heap.mp3";
    auto song = [](const std::string& fileName, std::int32_t size) {
        auto m = std::make_unique<ShareCache::MP3>();
        m->fileName = fileName;
        m->fileSize = size;
        return m;
    };
    index.addMp3(*listed, song(name, 10));
    index.addMp3(*listed, song("other.mp3", 10));
    index.addMp3(*loaded, song(name, 10));
    std::vector<const ShareIndex::Path*> seen;
    auto collect = [&](ShareIndex::Path& p) {
        seen.push_back(&p);
        return false;
    };

    ASSERT_NE(index.findMp3(*listed, name), nullptr);
    EXPECT_EQ(index.findMp3(*listed, name)->fileName, name);
    EXPECT_EQ(index.findMp3(*listed, "missing.mp3"), nullptr);
    index.anyMp3Holder(name, 10, collect);
    EXPECT_EQ(seen, (std::vector<const ShareIndex::Path*>{listed, loaded}));

    // The first holder goes: the key now views the loaded record's copy of the name.
    index.removeMp3(*listed, index.findMp3(*listed, name));
    EXPECT_EQ(index.findMp3(*listed, name), nullptr);
    seen.clear();
    index.anyMp3Holder(name, 10, collect);
    EXPECT_EQ(seen, (std::vector<const ShareIndex::Path*>{loaded}));

    index.setMp3Size(*listed, *index.findMp3(*listed, "other.mp3"), 11);
    auto any = [](ShareIndex::Path&) { return true; };
    EXPECT_FALSE(index.anyMp3Holder("other.mp3", 10, any));
    EXPECT_TRUE(index.anyMp3Holder("other.mp3", 11, any));
    index.remove(listed);
    EXPECT_FALSE(index.anyMp3Holder("other.mp3", 11, any));
    EXPECT_TRUE(index.anyMp3Holder(name, 10, any));
    index.remove(loaded);
    EXPECT_FALSE(index.anyMp3Holder(name, 10, any));
}

}  // namespace
}  // namespace tdv::library

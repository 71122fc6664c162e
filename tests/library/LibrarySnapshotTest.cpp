// The copy of the library that reading threads consult while the scan changes the
// records: each folder's first record time, and MP3s by exact name and size.
#include "library/LibrarySnapshot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tdv::library {
namespace {

std::unique_ptr<ShareCache::Path> record(const std::string& folder, std::int32_t time,
                                         std::initializer_list<std::pair<const char*, std::int32_t>> mp3s) {
    auto p = std::make_unique<ShareCache::Path>();
    p->folder = folder;
    p->folderTime = time;
    for (const auto& [name, size] : mp3s) {
        auto m = std::make_unique<ShareCache::MP3>();
        m->fileName = name;
        m->fileSize = size;
        p->mp3s.push_back(std::move(m));
    }
    return p;
}

TEST(LibrarySnapshot, AnswersAsTheRecordsDidWhenTaken) {
    ShareCache cache;
    cache.paths.push_back(record("/m/a", 100, {{"one.mp3", 500000}, {"two.mp3", 600000}}));
    cache.paths.push_back(record("/m/b", 200, {}));
    cache.paths.push_back(record("/m/a", 300, {{"three.mp3", 700000}}));  // a later record of /m/a
    for (int i = 0; i < 1000; ++i) cache.paths.push_back(record("/m/x" + std::to_string(i), i, {{"s.mp3", 500000 + i}}));
    const LibrarySnapshot snapshot(cache);
    cache.paths.clear();  // what the scan does to the records later does not matter

    EXPECT_EQ(snapshot.folderTime("/m/a"), std::optional<std::int32_t>(100)) << "the first record's time";
    EXPECT_EQ(snapshot.folderTime("/m/b"), std::optional<std::int32_t>(200));
    EXPECT_EQ(snapshot.folderTime("/m/x999"), std::optional<std::int32_t>(999));
    for (const char* none : {"/m", "/m/A", "/m/a/", "/m/c", ""}) EXPECT_FALSE(snapshot.folderTime(none)) << none;

    EXPECT_TRUE(snapshot.listsMp3("one.mp3", 500000));
    EXPECT_TRUE(snapshot.listsMp3("three.mp3", 700000));
    EXPECT_TRUE(snapshot.listsMp3("s.mp3", 500999));
    EXPECT_FALSE(snapshot.listsMp3("one.mp3", 500001)) << "another size";
    EXPECT_FALSE(snapshot.listsMp3("ONE.mp3", 500000)) << "names exactly as listed";
    EXPECT_FALSE(snapshot.listsMp3("s.mp3", 501000));
}

TEST(LibrarySnapshot, AnEmptyLibraryKnowsNothing) {
    const LibrarySnapshot snapshot{ShareCache{}};
    EXPECT_FALSE(snapshot.folderTime("/m/a"));
    EXPECT_FALSE(snapshot.listsMp3("one.mp3", 500000));
}

}  // namespace
}  // namespace tdv::library

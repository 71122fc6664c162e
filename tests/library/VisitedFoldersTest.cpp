// The visited-folder list: exact membership, the order folders were entered, and a
// clear that empties it, over enough folders that its tables grow several times.
#include "library/VisitedFolders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tdv::library {
namespace {

TEST(VisitedFolderList, KeepsEachFolderOnceInTheOrderEntered) {
    VisitedFolderList visited;
    std::vector<std::string> entered;
    for (int i = 0; i < 5000; ++i) entered.push_back("/music/Artist " + std::to_string(i % 97) + "/Album " + std::to_string(i));
    for (const std::string& f : entered) EXPECT_TRUE(visited.add(f)) << f;
    for (const std::string& f : entered) EXPECT_FALSE(visited.add(f)) << "again: " << f;
    EXPECT_EQ(visited.folders(), entered);
    for (const std::string& f : entered) EXPECT_TRUE(visited.contains(f)) << f;
}

TEST(VisitedFolderList, ComparesWholePathsExactly) {
    VisitedFolderList visited;
    ASSERT_TRUE(visited.add("/music/a"));
    ASSERT_TRUE(visited.add("/music/ab"));
    // Prefixes, extensions, case and a trailing '/' are other folders; so is the empty path.
    for (const char* other : {"/music/", "/music/A", "/music/abc", "/music/a/", "/music", ""})
        EXPECT_FALSE(visited.contains(other)) << other;
    EXPECT_TRUE(visited.add(""));
    EXPECT_TRUE(visited.contains(""));
    EXPECT_TRUE(visited.contains("/music/a"));
    EXPECT_EQ(visited.folders(), (std::vector<std::string>{"/music/a", "/music/ab", ""}));
}

TEST(VisitedFolderList, ClearEmptiesItForTheNextRebuild) {
    VisitedFolderList visited;
    for (int i = 0; i < 300; ++i) visited.add("/f" + std::to_string(i));
    visited.clear();
    EXPECT_TRUE(visited.folders().empty());
    EXPECT_FALSE(visited.contains("/f1"));
    EXPECT_TRUE(visited.add("/f1"));
    EXPECT_EQ(visited.folders(), std::vector<std::string>{"/f1"});
}

}  // namespace
}  // namespace tdv::library

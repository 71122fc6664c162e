// Downloads not yet whole are never shared: not by a scan, not from the share cache and
// not to a peer who asks for the file.
#include "library/ShareLibrary.h"

#include "LibraryService.h"
#include "LibraryTestEnv.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <utility>

namespace tdv::library {
namespace {

using test::formField;
using test::splitBar;

class UnfinishedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        test::writeMp3(music + "/whole.mp3", MinScanMp3Size);
        test::writeMp3(music + "/partial.mp3", MinScanMp3Size + 1);
        test::writeSparseFile(music + "/partial.avi", "", MinMediaSize + 5);
        test::writeSparseFile(all + "/whole.zip", "", 10);
        test::writeSparseFile(all + "/partial.zip", "", 10);
        env.settings().update([&](core::SettingsStore& s) {
            s.SharedFolders = {music};
            s.AllFilesFolders = {all};
        });
    }
    void list(const std::string& folder, const std::string& name) {
        std::lock_guard<std::mutex> g(mutex);
        unfinished.insert({folder, name});
    }
    // Every file name the service was sent, of both lists.
    std::multiset<std::string> postedNames() {
        std::multiset<std::string> names;
        for (const char* page : {Mp3SharePage, OtherSharePage})
            for (const auto& post : service.requests(page))
                for (const std::string& n : splitBar(formField(post.body, "Name"))) names.insert(n);
        return names;
    }
    void rebuildAndUpload() {
        lib.RebuildShareLibrary();
        ASSERT_TRUE(lib.UploadShareList(UploadBoth));
    }
    ShareLibraryCollaborators withList() {
        ShareLibraryCollaborators c = env.collaborators(nullptr);
        c.isUnfinished = [this](const std::string& folder, const std::string& name) {
            std::lock_guard<std::mutex> g(mutex);
            return unfinished.count({folder, name}) > 0;
        };
        return c;
    }

    test::LibraryTestEnv env;
    test::LibraryService service{env.values()};
    const std::string music = env.path("music"), all = env.path("all");
    std::mutex mutex;
    std::set<std::pair<std::string, std::string>> unfinished;
    ShareLibrary lib{withList()};
};

TEST_F(UnfinishedFiles, ARebuildLeavesThemOutAlsoWhenTheCacheKnowsThem) {
    rebuildAndUpload();
    EXPECT_EQ(postedNames(), (std::multiset<std::string>{"whole.mp3", "partial.mp3", "partial.avi", "whole.zip",
                                                         "partial.zip"}))
        << "nothing is listed yet";

    // As after a crash and a restart: the cache holds the files from the last scan.
    list(music, "partial.mp3");
    list(music, "partial.avi");
    list(all, "partial.zip");
    service.clear();
    rebuildAndUpload();
    EXPECT_EQ(postedNames(), (std::multiset<std::string>{"whole.mp3", "whole.zip"}));
}

TEST_F(UnfinishedFiles, APeerCannotFetchOne) {
    list(music, "partial.mp3");
    list(all, "partial.zip");
    EXPECT_TRUE(lib.IsSharedPath(music + "/whole.mp3"));
    EXPECT_FALSE(lib.IsSharedPath(music + "/partial.mp3"));
    EXPECT_TRUE(lib.IsSharedPath(all + "/whole.zip"));
    EXPECT_FALSE(lib.IsSharedPath(all + "/partial.zip"));
}

TEST_F(UnfinishedFiles, AFolderSharedOnItsOwnLeavesThemOut) {
    list(music, "partial.mp3");
    lib.ShareOneFolder(music);
    EXPECT_EQ(postedNames(), (std::multiset<std::string>{"whole.mp3", "partial.avi"}));
}

}  // namespace
}  // namespace tdv::library

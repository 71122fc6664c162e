#include "transfer/uploads/SharedPathCheck.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "UploadTestKit.h"
#include "platform/RealPath.h"

namespace tdv::transfer {
namespace {

class SharedPathCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree.addFile("song.mp3", 100);
        inner = tree.share + "/sub/inner.mp3";
        tree.addLinks();
    }

    test::ShareTree tree;
    test::OneFolderLibrary library{tree.share};
    std::string inner;
};

TEST_F(SharedPathCheckTest, EveryPathThatLeavesTheShareIsRefused) {
    for (const std::string& path : tree.escapingPaths()) {
        SCOPED_TRACE(path);
        EXPECT_EQ(sharedLocalPath(path, library), std::nullopt);
    }
    // The library only ever hears of paths as the disk resolves them, so its own view of
    // a path cannot be fooled by a link or a "..".
    ASSERT_FALSE(library.asked().empty());
    for (const std::string& asked : library.asked()) {
        SCOPED_TRACE(asked);
        EXPECT_EQ(platform::realPath(asked), asked);
    }
}

TEST_F(SharedPathCheckTest, PathsThatStayInsideNameTheFileTheyReallyAre) {
    struct Case {
        std::string requested;
        std::string local;
    } cases[] = {
        {tree.share + "\\song.mp3", tree.share + "/song.mp3"},
        {tree.share + "/song.mp3", tree.share + "/song.mp3"},
        {tree.share + "\\\\song.mp3", tree.share + "/song.mp3"},
        {tree.share + "\\sub\\..\\song.mp3", tree.share + "/song.mp3"},  // ".." that stays inside
        {tree.share + "\\.\\sub\\inner.mp3", inner},
        {tree.share + "\\inlink.mp3", inner},  // a link that stays inside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(sharedLocalPath(c.requested, library), c.local);
    }
}

TEST_F(SharedPathCheckTest, ARelativePathIsRefusedWhereverTheProgramRuns) {
    // From the folder holding the share, "share\song.mp3" would resolve to a shared file.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(tree.root);
    EXPECT_EQ(sharedLocalPath("share\\song.mp3", library), std::nullopt);
    EXPECT_EQ(sharedLocalPath("./share/song.mp3", library), std::nullopt);
    std::filesystem::current_path(before);
}

TEST_F(SharedPathCheckTest, AMissingFileCannotBeResolved) {
    EXPECT_EQ(sharedLocalPath(tree.share + "\\missing.mp3", library), std::nullopt);
    std::filesystem::remove(tree.share + "/sub/inner.mp3");
    EXPECT_EQ(sharedLocalPath(tree.share + "\\inlink.mp3", library), std::nullopt) << "a dangling link";
    EXPECT_EQ(sharedLocalPath("", library), std::nullopt);
}

}  // namespace
}  // namespace tdv::transfer

// A session rebuild that arrives while a share-folder thread holds the cache lock.
#include "library/ShareLibrary.h"

#include "LibraryService.h"
#include "LibraryTestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

namespace tdv::library {
namespace {

// Every MP3 name posted, with how often it was posted.
std::map<std::string, int> postedNames(const test::LibraryService& service) {
    std::map<std::string, int> names;
    for (const auto& post : service.requests(Mp3SharePage))
        for (const std::string& name : test::splitBar(test::formField(post.body, "Name"))) ++names[name];
    return names;
}

// The share-folder scan pauses inside a full-batch send, after its first subfolder and
// before its second. The rebuild that starts meanwhile must leave that scan's visited
// folders alone until it holds the cache lock itself; otherwise the folders the scan
// enters after the pause stay marked, and the rebuild skips them.
TEST(RebuildThreading, RebuildWaitingForTheCacheLockLeavesTheShareFolderScanItsVisitedFolders) {
    test::LibraryTestEnv env;
    test::LibraryService service{env.values()};
    ShareLibrary& lib = env.library();
    const std::string folder = env.path("more");
    for (int i = 0; i <= BatchLimit; ++i)  // one more than a batch: a send in the middle of the scan
        test::writeMp3(folder + "/a/song" + std::to_string(i) + ".mp3", MinScanMp3Size + static_cast<unsigned>(i));
    test::writeMp3(folder + "/b/last.mp3", MinScanMp3Size);
    env.settings().SharedFolders = {folder};
    env.settings().publish();

    service.holdRequestsTo(Mp3SharePage);
    std::thread shareFolder([&] { lib.ShareOneFolder(folder); });
    ASSERT_TRUE(service.waitForHeldRequest());

    lib.batches().setSharedFileCount(-1);
    std::thread rebuild([&] { lib.RebuildShareLibrary(); });
    // The rebuild's first step; what it does next before the lock is what matters.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (lib.SharedFileCount() != 0 && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
    service.release();
    shareFolder.join();
    rebuild.join();
    ASSERT_TRUE(lib.UploadShareList(UploadBoth));

    const std::map<std::string, int> names = postedNames(service);
    ASSERT_EQ(names.size(), static_cast<std::size_t>(BatchLimit + 2));
    for (const auto& [name, times] : names) EXPECT_EQ(times, 2) << name << ": once by each, the thread and the rebuild";
    EXPECT_TRUE(lib.VisitedFolders().contains(folder + "/b"));
}

}  // namespace
}  // namespace tdv::library

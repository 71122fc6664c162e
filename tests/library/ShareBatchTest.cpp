// The share-list batches and the leech report against an in-process fake service.
#include "library/LibraryWiring.h"
#include "library/ShareLibrary.h"

#include "LibraryService.h"
#include "LibraryTestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace tdv::library {
namespace {

using test::formField;

// Every field but the title is fixed, and the escaping test spells these values out in its
// expected bodies (44100, 128, 7, Al, Co, 1999). Changing one here breaks those strings.
Mp3Info sampleInfo(const std::string& title = "T") {
    Mp3Info info;
    info.frequency = 44100;
    info.bitrate = 128;
    info.genre = 7;
    info.title = title;
    info.artist = "Ar";
    info.album = "Al";
    info.comment = "Co";
    info.year = "1999";
    return info;
}

// Each test queues entries through lib, has them uploaded, and then reads both what the fake
// service recorded and what is still pending in env. The member order matters: service is built
// from env.values() and lib refers to the library env hands out, so env must be constructed first
// and destroyed last.
class ShareBatches : public ::testing::Test {
protected:
    test::LibraryTestEnv env;
    test::LibraryService service{env.values()};
    ShareLibrary& lib = env.library();
};

TEST_F(ShareBatches, HundredTwentyMp3sGoOutInFiftyFiftyTwenty) {
    // The sizes run from 600000 to 600119, so the last size of the last post shows that the final
    // entry arrived and stayed in order. A batch holds 50, so the list leaves as s0 to s49, s50 to
    // s99 and s100 to s119.
    for (int i = 0; i < 120; ++i) lib.AddToMp3Batch("s" + std::to_string(i) + ".mp3", "/m", sampleInfo(), 600000 + i);
    lib.AddToOtherBatch("p.jpg", "/m", 200000, MediaKind::I);
    EXPECT_TRUE(lib.UploadShareList(UploadBoth));

    auto mp3Posts = service.requests(Mp3SharePage);
    ASSERT_EQ(mp3Posts.size(), 3u);
    EXPECT_EQ(formField(mp3Posts[0].body, "Num"), "50");
    EXPECT_EQ(formField(mp3Posts[1].body, "Num"), "50");
    EXPECT_EQ(formField(mp3Posts[2].body, "Num"), "20");
    EXPECT_EQ(test::splitBar(formField(mp3Posts[0].body, "Name")).front(), "s0.mp3");
    EXPECT_EQ(test::splitBar(formField(mp3Posts[1].body, "Name")).front(), "s50.mp3");
    EXPECT_EQ(test::splitBar(formField(mp3Posts[2].body, "Size")).back(), "600119");
    for (auto& p : mp3Posts) EXPECT_EQ(p.header("Content-Type"), "application/x-www-form-urlencoded");
    // The other kind has a batch and a page of its own, so one picture makes a post of one entry
    // instead of filling up an MP3 list.
    auto otherPosts = service.requests(OtherSharePage);
    ASSERT_EQ(otherPosts.size(), 1u);
    EXPECT_EQ(formField(otherPosts[0].body, "Num"), "1");
    // The count covers both kinds, 120 MP3s and 1 picture, and takes in entries once their list
    // has gone out.
    EXPECT_EQ(lib.SharedFileCount(), 121);
    EXPECT_EQ(env.pendingMp3s().count, 0);
}

TEST_F(ShareBatches, EmptyRebuildPostsNumZeroAndReportsALeech) {
    // With no folders to scan, the rebuild leaves both batches empty. The upload must still post
    // one list of each kind, MP3s first, so that the service learns that nothing is shared.
    env.settings().SharedFolders = {};
    env.settings().publish();
    lib.RebuildShareLibrary();
    EXPECT_TRUE(lib.UploadShareList(UploadBoth));
    auto posts = service.requests();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].path, Mp3SharePage);
    // An empty list keeps every field name and leaves the values blank; only Num says that there
    // are no entries.
    EXPECT_EQ(posts[0].body,
              "Num=0&UserID=U42&Speed=56k&TolvID=alice&Name=&Path=&Size=&Freq=&Bits=&Genre=&Title=&Artist="
              "&Album=&Comment=&Year=");
    EXPECT_EQ(posts[1].path, OtherSharePage);
    EXPECT_EQ(posts[1].body, "Num=0&UserID=U42&Speed=56k&TolvID=alice&Name=&Path=&Size=&Type=");
    EXPECT_EQ(lib.SharedFileCount(), 0);

    // The argument is the flag that is sent: a shared count of 0 gives Leech=TRUE, and the plain
    // false further down gives Leech=FALSE.
    lib.PostLeechReport(lib.SharedFileCount() == 0);
    auto leech = service.requests(LeechPage);
    ASSERT_EQ(leech.size(), 1u);
    EXPECT_EQ(leech[0].body, "Info=Tolvane%20Dovrel%20notice&ID=U42&Leech=TRUE");
    lib.PostLeechReport(false);
    // The requests were not cleared after the first report, so the new one is the last of two.
    EXPECT_EQ(service.requests(LeechPage).back().body, "Info=Tolvane%20Dovrel%20notice&ID=U42&Leech=FALSE");
}

TEST_F(ShareBatches, FormSafeIsAppliedToNamesPathsAndTags) {
    Mp3Info info = sampleInfo("100% Hits");
    info.artist = "A|B";
    info.year = "'99";
    lib.AddToMp3Batch("My Song & More.mp3", "/Music/'90s", info, 512000);
    lib.AddToMp3Batch("two|bars.mp3", "/x", sampleInfo(), 600000);
    lib.AddToOtherBatch("a b.avi", "/v 1", 300000, MediaKind::V);
    EXPECT_TRUE(lib.UploadShareList(UploadBoth));
    auto posts = service.requests();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].body,
              "Num=2&UserID=U42&Speed=56k&TolvID=alice"
              "&Name=My*Song*<*More.mp3|two|bars.mp3&Path=/Music/>90s|/x&Size=512000|600000"
              "&Freq=44100|44100&Bits=128|128&Genre=7|7&Title=100/*Hits|T&Artist=A|B|Ar&Album=Al|Al"
              "&Comment=Co|Co&Year=>99|1999");
    EXPECT_EQ(posts[1].body, "Num=1&UserID=U42&Speed=56k&TolvID=alice&Name=a*b.avi&Path=/v*1&Size=300000&Type=V");
}

// The MP3 list goes first and uses up its ten attempts; the upload then gives up without trying
// the other list. The fake service records requests even while broken, which is how the attempts
// can be counted.
TEST_F(ShareBatches, ServiceFailingGivesTenMp3AttemptsAndNoneForTheOther) {
    lib.AddToMp3Batch("a.mp3", "/m", sampleInfo(), 600000);
    lib.AddToOtherBatch("p.jpg", "/m", 200000, MediaKind::I);
    service.setBroken(true);
    EXPECT_FALSE(lib.UploadShareList(UploadBoth));
    EXPECT_EQ(service.requests(Mp3SharePage).size(), 10u);
    EXPECT_EQ(service.requests(OtherSharePage).size(), 0u);
    EXPECT_EQ(env.pendingMp3s().count, 1);  // kept for a later send
    // Nothing was delivered, so nothing is counted as shared yet.
    EXPECT_EQ(lib.SharedFileCount(), 0);

    service.setBroken(false);
    // Without this the ten failed posts would still be in the list, and at(0) would show one of
    // them instead of the new send.
    service.clear();
    EXPECT_TRUE(lib.UploadShareList(UploadBoth));
    EXPECT_EQ(formField(service.requests(Mp3SharePage).at(0).body, "Name"), "a.mp3");
    // Both entries survived the failure, and they are counted only now that their lists went out.
    EXPECT_EQ(lib.SharedFileCount(), 2);
}

TEST_F(ShareBatches, FailedFullBatchKeepsItsEntriesAndTriesAgainWithTheNext) {
    // Fifty entries fill the batch but do not send it. The send comes when the next entry finds
    // the batch full, which is why the service can still be broken after this loop.
    for (int i = 0; i < 50; ++i) lib.AddToOtherBatch("f" + std::to_string(i), "/o", 1, MediaKind::A);
    service.setBroken(true);
    lib.AddToOtherBatch("f50", "/o", 1, MediaKind::A);  // the send fails: the entry joins the batch
    EXPECT_EQ(env.pendingOthers().count, 51);
    EXPECT_EQ(service.requests(OtherSharePage).size(), 10u);
    service.setBroken(false);
    // This add finds 51 entries waiting, f0 to f50, and sends them all in one post, so a batch may
    // exceed 50 after a failure. Then f51 starts the next batch alone.
    lib.AddToOtherBatch("f51", "/o", 1, MediaKind::A);
    auto posts = service.requests(OtherSharePage);
    // The ten failed posts are still recorded, so the successful one is the last.
    EXPECT_EQ(formField(posts.back().body, "Num"), "51");
    EXPECT_EQ(env.pendingOthers().count, 1);
    EXPECT_EQ(env.pendingOthers().Name, "f51");
}

// The reply to a share list is never read, so an error page there is a list sent: a
// broken page must not burn ten attempts and then a reconnect on every rebuild.
TEST_F(ShareBatches, ErrorPageCountsAsSentWithoutRetries) {
    lib.AddToMp3Batch("a.mp3", "/m", sampleInfo(), 600000);
    lib.AddToOtherBatch("p.jpg", "/m", 200000, MediaKind::I);
    // Unlike setBroken, this still gives the client an answer, and an answer of 503 is enough to
    // end the attempts after one post per list.
    service.statusForAll(503);
    EXPECT_TRUE(lib.UploadShareList(UploadBoth));
    EXPECT_EQ(service.requests(Mp3SharePage).size(), 1u);
    EXPECT_EQ(service.requests(OtherSharePage).size(), 1u);
    EXPECT_EQ(env.pendingMp3s().count, 0);
}

TEST_F(ShareBatches, UnreachableServiceFailsEveryAttempt) {
    // Only the host is changed in this copy; the other deployment values stay as they were.
    platform::Deployment d = *platform::deployment();
    d.DefaultServiceHost = "127.0.0.1:1";  // nothing listens: the reachability test fails
    platform::setDeployment(d);
    lib.AddToMp3Batch("a.mp3", "/m", sampleInfo(), 600000);
    EXPECT_FALSE(lib.UploadShareList(UploadBoth));
    // The requests are aimed at the dead address, so the fake service sees none, and the entry
    // stays pending as after any failed send.
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(env.pendingMp3s().count, 1);
}

TEST_F(ShareBatches, EntriesAreDroppedWhileLoggedOut) {
    env.values().setLoggedOut(true);
    lib.AddToMp3Batch("a.mp3", "/m", sampleInfo(), 600000);
    lib.AddToOtherBatch("p.jpg", "/m", 200000, MediaKind::I);
    EXPECT_EQ(env.pendingMp3s().count, 0);
    EXPECT_EQ(env.pendingOthers().count, 0);
    // A count of 5 is planted so that the 0 below can only come from the upload attempt made while
    // logged out.
    lib.batches().setSharedFileCount(5);
    EXPECT_FALSE(lib.UploadShareList(UploadBoth));
    EXPECT_EQ(lib.SharedFileCount(), 0);
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(ShareBatches, LogoutEmptiesPendingBatches) {
    lib.AddToMp3Batch("a.mp3", "/m", sampleInfo(), 600000);
    env.values().setLoggedOut(true);
    // The failed upload is what discards the entry. Logging in again afterwards must not bring it
    // back, so the next list goes out with Num=0.
    EXPECT_FALSE(lib.UploadShareList(UploadMp3));
    env.values().setLoggedOut(false);
    EXPECT_EQ(env.pendingMp3s().count, 0);
    EXPECT_TRUE(lib.UploadShareList(UploadMp3));
    EXPECT_EQ(formField(service.requests().at(0).body, "Num"), "0");
}

TEST_F(ShareBatches, TheSessionsViewRunsTheLibrary) {
    const std::string top = env.path("music");
    test::writeMp3(top + "/a.mp3", MinScanMp3Size);
    // This publishes through the update callback, where the other tests edit the settings and then
    // call publish().
    env.settings().update([&](core::SettingsStore& s) { s.SharedFolders = {top}; });
    // From here on the test goes through the session's view; the counts and posts must be those of
    // the library underneath.
    SessionLibrary library(lib);
    library.rebuildLibrary();
    EXPECT_TRUE(library.uploadShareList());
    EXPECT_EQ(library.sharedFileCount(), 1);
    auto posts = service.requests(Mp3SharePage);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(formField(posts[0].body, "Path"), top);

    // The share-folder thread's step: another folder, uploaded at once.
    const std::string more = env.path("more");
    test::writeMp3(more + "/b.mp3", MinScanMp3Size + 1);
    service.clear();
    library.shareFolder(more);
    posts = service.requests(Mp3SharePage);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(formField(posts[0].body, "Name"), "b.mp3");
    // Sharing a further folder adds to the count from the rebuild, 1 + 1, instead of starting it
    // again.
    EXPECT_EQ(library.sharedFileCount(), 2);
}

TEST_F(ShareBatches, DownloadedFileIsSharedAndItsFolderJoinsTheList) {
    const std::string downloads = env.path("dl");
    test::writeMp3(downloads + "/new.mp3", MinScanMp3Size);
    // One byte below the smallest size that is shared, so this picture is refused for its size
    // alone.
    test::writeSparseFile(downloads + "/small.jpg", "", MinMediaSize - 1);
    // The folder list exists twice, as one text joined with "; " and as a vector. Both must gain
    // the download folder.
    env.settings().settings.UloadDir = "/music";
    env.settings().SharedFolders = {"/music"};
    env.settings().publish();

    lib.ShareDownloadedFile("new.mp3", downloads);
    EXPECT_EQ(env.settings().settings.UloadDir, "/music; " + downloads);
    EXPECT_EQ(env.settings().SharedFolders, (std::vector<std::string>{"/music", downloads}));
    auto posts = service.requests(Mp3SharePage);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(formField(posts[0].body, "Name"), "new.mp3");
    // The other list goes out too, although the download was an MP3.
    EXPECT_EQ(service.requests(OtherSharePage).size(), 1u);

    service.clear();
    lib.ShareDownloadedFile("small.jpg", downloads);  // too small: nothing added, the lists still go out
    // The second call from the same folder does not append it again.
    EXPECT_EQ(env.settings().settings.UloadDir, "/music; " + downloads);
    EXPECT_EQ(formField(service.requests(OtherSharePage).at(0).body, "Num"), "0");

    service.clear();
    lib.ShareDownloadedFile("readme.txt", downloads);  // not media: nothing at all
    EXPECT_TRUE(service.requests().empty());
}

// Nothing of a library lives in the process: one over other settings and session values
// has batches, a count, visited folders and a cache lock of its own.
TEST(ShareLibraries, EachHasItsOwnBatchesCountVisitedFoldersAndCacheLock) {
    test::LibraryTestEnv first;
    test::LibraryTestEnv second;
    ShareLibrary& a = first.library();
    ShareLibrary& b = second.library();
    a.AddToMp3Batch("a.mp3", "/m", sampleInfo(), 600000);
    a.batches().setSharedFileCount(7);
    a.VisitedFolders().add("/m");

    // Only the second session is logged out. Had the two shared any state, the upload below would
    // wipe the first library's MP3 entry and its count of 7, and the picture added after it would
    // be dropped.
    second.values().setLoggedOut(true);
    EXPECT_FALSE(b.UploadShareList(UploadBoth));  // logged out: empties its own batches and count
    a.AddToOtherBatch("p.jpg", "/m", 200000, MediaKind::I);
    EXPECT_EQ(first.pendingMp3s().count, 1);
    EXPECT_EQ(first.pendingOthers().count, 1);
    EXPECT_EQ(a.SharedFileCount(), 7);
    EXPECT_FALSE(b.VisitedFolders().contains("/m"));

    // The first library holds its cache lock from this load until its save, while the other thread
    // runs a whole load and save on the second.
    a.LoadShareCache();
    auto other = std::async(std::launch::async, [&] {
        b.LoadShareCache();
        b.SaveShareCache();
    });
    // The wait is bounded, and the first lock is released before the unbounded wait below. If the
    // two shared a lock, the thread could then finish and the test would fail with its message
    // instead of hanging.
    const bool ranBeside = other.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    a.SaveShareCache();
    other.wait();
    EXPECT_TRUE(ranBeside) << "the second library waited for the first one's cache lock";
}

}  // namespace
}  // namespace tdv::library

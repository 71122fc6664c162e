// Finished downloads adding their folders to the shares while rebuilds and upload checks
// read the shares. Run under ThreadSanitizer, an unguarded read of the settings shows;
// the checks here show that no edit is lost and no reader sees half of one.
#include "library/ShareLibrary.h"

#include "LibraryService.h"
#include "LibraryTestEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tdv::library {
namespace {

class SharesUnderChange : public ::testing::Test {
protected:
    void SetUp() override {
        music = env.path("music");
        test::writeMp3(music + "/kept.mp3", MinScanMp3Size);
        env.settings().update([&](core::SettingsStore& s) {
            s.settings.UloadDir = music;
            s.SharedFolders = {music};
        });
        for (int i = 0; i < Downloads; ++i)
            test::writeMp3(downloadFolder(i) + "/new" + std::to_string(i) + ".mp3", MinScanMp3Size + i);
    }
    std::string downloadFolder(int i) const { return env.path("dl" + std::to_string(i)); }
    void shareEveryDownload() {
        for (int i = 0; i < Downloads; ++i)
            lib.ShareDownloadedFile("new" + std::to_string(i) + ".mp3", downloadFolder(i));
    }
    void expectEveryFolderShared() {
        const auto view = env.settings().current();
        ASSERT_EQ(view->SharedFolders.size(), static_cast<std::size_t>(Downloads + 1)) << "an added folder was lost";
        EXPECT_EQ(view->SharedFolders, core::splitSettingList(view->settings.UloadDir));
    }

    static constexpr int Downloads = 40;
    test::LibraryTestEnv env;
    test::LibraryService service{env.values()};
    ShareLibrary& lib = env.library();
    std::string music;
};

TEST_F(SharesUnderChange, DownloadsJoinTheSharesWhileRebuildsRun) {
    std::atomic<bool> done{false};
    std::thread downloads([&] {
        shareEveryDownload();
        done = true;
    });
    int rebuilds = 0;
    while (!done || rebuilds == 0) {
        lib.RebuildShareLibrary();
        ++rebuilds;
    }
    downloads.join();
    expectEveryFolderShared();
    EXPECT_GE(rebuilds, 1);
}

TEST_F(SharesUnderChange, UploadChecksStayRightWhileDownloadsJoinTheShares) {
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread checks([&] {
        while (!done) {
            if (!lib.IsSharedPath(music + "/kept.mp3")) ++wrong;  // shared all along
            if (lib.IsSharedPath(env.path("elsewhere/x.mp3"))) ++wrong;  // never shared
        }
    });
    shareEveryDownload();
    done = true;
    checks.join();
    EXPECT_EQ(wrong.load(), 0);
    expectEveryFolderShared();
    for (int i = 0; i < Downloads; ++i)
        EXPECT_TRUE(lib.IsSharedPath(downloadFolder(i) + "/new" + std::to_string(i) + ".mp3")) << i;
}

}  // namespace
}  // namespace tdv::library

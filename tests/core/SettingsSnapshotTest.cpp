// The settings as other threads see them: published whole, never changing under a reader.
#include "core/Settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tdv::core {
namespace {

TEST(SettingsSnapshot, AReaderKeepsItsCopyWhileAnEditPublishesANewOne) {
    SettingsStore store(SettingsEnvironment{});
    store.update([](SettingsStore& s) {
        s.settings.UloadDir = "/music";
        s.SharedFolders = {"/music"};
    });
    const auto before = store.current();
    store.update([](SettingsStore& s) {
        s.settings.UloadDir += "; /dl";
        s.SharedFolders.push_back("/dl");
    });
    EXPECT_EQ(before->SharedFolders, std::vector<std::string>{"/music"});
    EXPECT_EQ(store.current()->SharedFolders, (std::vector<std::string>{"/music", "/dl"}));
    EXPECT_EQ(store.current()->settings.UloadDir, "/music; /dl");
}

TEST(SettingsSnapshot, WorkingCopyEditsAreUnseenUntilPublished) {
    SettingsStore store(SettingsEnvironment{});
    {
        platform::LockGuard g(store.lock());
        store.settings.SimulX = 7;
        EXPECT_NE(store.current()->settings.SimulX, 7);
        store.publish();
    }
    EXPECT_EQ(store.current()->settings.SimulX, 7);
}

// An options-style change and finished downloads editing the shares while uploads and
// rebuilds read them. Each published view must be whole: the folder list always matches
// the text it was derived from. Run under ThreadSanitizer, an unguarded field shows.
TEST(SettingsSnapshot, EditsFromSeveralThreadsWhileOthersReadStayWhole) {
    SettingsStore store(SettingsEnvironment{});
    store.update([](SettingsStore& s) { s.MediaFlags = {s.settings.MP3s, true, true, true}; });
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    const auto addFolder = [&](const std::string& folder) {
        store.update([&](SettingsStore& s) {
            s.settings.UloadDir = s.settings.UloadDir.empty() ? folder : s.settings.UloadDir + "; " + folder;
            s.SharedFolders = splitSettingList(s.settings.UloadDir);
        });
    };
    std::thread downloads([&] {
        for (int i = 0; i < 300; ++i) addFolder("/dl" + std::to_string(i));
    });
    std::thread options([&] {
        for (int i = 0; i < 300; ++i)
            store.update([&](SettingsStore& s) {
                s.settings.MP3s = i % 2 == 0;
                s.MediaFlags = {s.settings.MP3s, true, true, true};
            });
    });
    std::thread reader([&] {
        while (!done) {
            const auto view = store.current();
            if (view->SharedFolders != splitSettingList(view->settings.UloadDir)) ++torn;
            if (view->MediaFlags[0] != view->settings.MP3s) ++torn;
        }
    });
    downloads.join();
    options.join();
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(store.current()->SharedFolders.size(), 300u) << "no edit was lost";
}

}  // namespace
}  // namespace tdv::core

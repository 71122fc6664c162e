// The window manager's view of the desktop through a real X server (Xvfb) and a stand-in
// window manager that keeps the client list and records what it is asked.
#include "platform/X11Windows.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

namespace tdv {
namespace {

using test::FakeWindowManager;

class X11WindowsTest : public ::testing::Test {
protected:
    // A skip or a failed ASSERT here keeps the test body from running, so the tests can use wm
    // without checking it for null.
    void SetUp() override {
        if (!display.available()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        wm = std::make_unique<FakeWindowManager>(display.name());
        ASSERT_TRUE(wm->ok()) << "no window manager could be set up on " << display.name();
    }

    // Declared before wm, so it is destroyed after it: the window manager goes while its X server
    // is still there.
    test::XvfbDisplay display;
    std::unique_ptr<FakeWindowManager> wm;
};

TEST_F(X11WindowsTest, ListsTheClientWindowsInOrderWithTitlesAndStates) {
    const auto mail = wm->addWindow("Inbox - Mail");
    const auto room = wm->addWindow("Tolvane Chat - alice", FakeWindowManager::State::Iconic, /*utf8=*/false);
    const auto player = wm->addWindow("Player \xE2\x99\xAA", FakeWindowManager::State::Hidden);
    const auto gone = wm->addWindow("Closing");
    // The list now names four windows, one of which no longer exists. A client list can lag behind
    // the windows like this, so the reader has to drop the dead id and keep the order of the rest.
    wm->destroyButKeepListed(gone);

    platform::X11Desktop desktop(display.name());
    ASSERT_TRUE(desktop.connected());
    const auto windows = desktop.clientWindows(79);
    ASSERT_EQ(windows.size(), 3u) << "a window that has gone is left out";
    EXPECT_EQ(windows[0].id, mail);
    EXPECT_EQ(windows[0].title, "Inbox - Mail");
    EXPECT_FALSE(windows[0].minimised);
    EXPECT_EQ(windows[1].id, room);
    EXPECT_EQ(windows[1].title, "Tolvane Chat - alice") << "WM_NAME when there is no _NET_WM_NAME";
    EXPECT_TRUE(windows[1].minimised) << "ICCCM iconic state";
    EXPECT_EQ(windows[2].id, player);
    EXPECT_EQ(windows[2].title, "Player \xE2\x99\xAA");
    EXPECT_TRUE(windows[2].minimised) << "_NET_WM_STATE_HIDDEN among other states";
}

TEST_F(X11WindowsTest, TitlesAreCutToTheBytesAskedFor) {
    // Both windows have a title of 200 bytes, one with and one without the UTF-8 property, so the
    // limit of 79 is checked on either source of a title.
    const std::string longTitle(200, 'x');
    wm->addWindow(longTitle);
    wm->addWindow(longTitle, FakeWindowManager::State::Normal, /*utf8=*/false);
    platform::X11Desktop desktop(display.name());
    const auto windows = desktop.clientWindows(79);
    ASSERT_EQ(windows.size(), 2u);
    for (const auto& w : windows) EXPECT_EQ(w.title, std::string(79, 'x'));
}

TEST_F(X11WindowsTest, RestoreAndActivateAreAskedOfTheWindowManager) {
    // A second window makes sure that the requests name the window asked for, not just the one
    // that happens to be there.
    wm->addWindow("Other");
    const auto room = wm->addWindow("Tolvane Chat", FakeWindowManager::State::Iconic);
    platform::X11Desktop desktop(display.name());
    EXPECT_TRUE(desktop.restore(room));
    EXPECT_EQ(wm->mapRequests(), std::vector<xcb_window_t>{room});
    EXPECT_TRUE(desktop.activate(room));
    const auto asked = wm->activations();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].window, room);
    EXPECT_EQ(asked[0].source, 2u) << "asked as a direct action of the user";
    // The read after restore returned the room and this one returns nothing, so reading takes the
    // requests out of the record, and activating added no map request of its own.
    EXPECT_TRUE(wm->mapRequests().empty());
}

TEST_F(X11WindowsTest, WithoutAClientListThereAreNoWindows) {
    platform::X11Desktop desktop(display.name());
    // Checked first, so that the empty list below can't be put down to a failed connection.
    EXPECT_TRUE(desktop.connected());
    EXPECT_TRUE(desktop.clientWindows(79).empty());
}

// A plain TEST without the fixture, so it runs even where Xvfb is not installed. Each call has to
// give an empty or false result without a connection.
TEST(X11WindowsNoDisplayTest, AnUnreachableDisplayFindsNothingAndAsksNothing) {
    platform::X11Desktop desktop(":65000");
    EXPECT_FALSE(desktop.connected());
    EXPECT_TRUE(desktop.clientWindows(79).empty());
    EXPECT_FALSE(desktop.restore(1));
    EXPECT_FALSE(desktop.activate(1));
}

}  // namespace
}  // namespace tdv

// Finding the chat room's browser window: the title rule, and the whole search on a
// real X server (Xvfb) with a stand-in window manager.
#include "service/chat/Chat.h"
#include "service/chat/ChatWindows.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

using namespace tdv;
using test::FakeWindowManager;

namespace {

// The title has to begin with the room's title, compared without regard to case, and anything may
// follow. The rejected titles mark the edges: one letter short, a doubled space, and a word or a
// space in front.
TEST(ChatWindowTitleTest, BeginsWithTheRoomsTitleWhateverTheCase) {
    const struct {
        std::string title;
        bool chat;
    } cases[] = {
        {"Tolvane Chat", true},
        {"Tolvane Chat - alice \xE2\x80\x94 Mozilla Firefox", true},
        {"TOLVANE CHAT", true},
        {"tolvane chat - Chromium", true},
        {"Tolvane Cha", false},
        {"Tolvane  Chat", false},
        {"My Tolvane Chat", false},
        {" Tolvane Chat", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(service::isChatWindowTitle(c.title), c.chat) << c.title;
}

// Gives each test an X server and window manager of its own. The manager connects by the display's
// name, so it is made after the display and, being declared later, destroyed before it. Skipping
// in SetUp also skips the test body.
class DesktopChatWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display.available()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        wm = std::make_unique<FakeWindowManager>(display.name());
        ASSERT_TRUE(wm->ok());
    }
    test::XvfbDisplay display;
    std::unique_ptr<FakeWindowManager> wm;
};

// Two titles fit the rule, and the one added first has to win. It is minimised, so the search has
// to ask for it to be mapped as well as activated.
TEST_F(DesktopChatWindowsTest, TheFirstRoomWindowIsRestoredAndActivated) {
    wm->addWindow("Inbox - Mail");
    const auto room = wm->addWindow("TOLVANE CHAT - alice - Browser", FakeWindowManager::State::Iconic);
    wm->addWindow("Tolvane Chat - another tab");
    service::DesktopChatWindows windows(display.name());

    EXPECT_EQ(windows.FindChatWindow(), std::optional<service::ChatWindowFinder::Window>(room));
    EXPECT_EQ(wm->mapRequests(), std::vector<xcb_window_t>{room}) << "minimised: restored";
    auto asked = wm->activations();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].window, room);

    windows.bringToFront(room);
    // One entry again, although the window was activated twice in all: activations() hands over
    // what came in since it was last called.
    asked = wm->activations();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].window, room);
}

// Finding the window already activates it, without a call to bringToFront(). As it is not
// minimised, no map request may be sent.
TEST_F(DesktopChatWindowsTest, AShownRoomWindowIsOnlyActivated) {
    const auto room = wm->addWindow("Tolvane Chat");
    service::DesktopChatWindows windows(display.name());
    EXPECT_EQ(windows.FindChatWindow(), std::optional<service::ChatWindowFinder::Window>(room));
    EXPECT_TRUE(wm->mapRequests().empty());
    EXPECT_EQ(wm->activations().size(), 1u);
}

TEST_F(DesktopChatWindowsTest, WithoutARoomWindowNothingIsFoundNorAsked) {
    wm->addWindow("Inbox - Mail");
    // Shares the first word and contains "chat", but does not begin with the room's title.
    wm->addWindow("Tolvane Dovrel - chat");  // the page of a refused login
    service::DesktopChatWindows windows(display.name());
    EXPECT_EQ(windows.FindChatWindow(), std::nullopt);
    EXPECT_TRUE(wm->mapRequests().empty());
    EXPECT_TRUE(wm->activations().empty());
}

// Uses no fixture, so it runs without Xvfb as well. A display that cannot be opened has to end in
// "not found" and not in an error.
TEST(DesktopChatWindowsNoDisplayTest, WithoutADisplayNothingIsFound) {
    service::DesktopChatWindows windows(":65000");
    EXPECT_EQ(windows.FindChatWindow(), std::nullopt);
}

}  // namespace

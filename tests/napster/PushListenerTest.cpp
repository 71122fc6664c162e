// The push listener on its own: the greeting, the announcement however TCP cuts it, the
// claim by key and size, and the stop after four failed connections.
#include "Loopback.h"
#include "napster/PushListener.h"
#include "support/Eventually.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>
#include <vector>

namespace tdv::napster::test {
namespace {

using tdv::test::eventually;

const std::string Key = "lena \"C:\\Music\\Blue Moon.mp3\"";

class PushListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.setSocketScale(0.02);
        ASSERT_TRUE(listener.start());
        ASSERT_NE(listener.port(), 0);
    }
    // A user's connection that has read the listener's "1".
    platform::TcpSocket pushingUser() {
        platform::TcpSocket s;
        EXPECT_TRUE(s.connect("127.0.0.1", listener.port()));
        s.setRecvTimeoutRealMs(10000);
        s.setNoDelay();
        char one = 0;
        EXPECT_EQ(s.recv(&one, 1), 1);
        EXPECT_EQ(one, '1');
        return s;
    }
    // True once the listener has closed the connection (a failed greeting).
    static bool closedByListener(platform::TcpSocket& s) {
        char c;
        return s.recv(&c, 1) == 0;
    }

    tdv::test::ManualClock clock;
    PushListener listener{clock, {"127.0.0.1", 0}};
};

TEST_F(PushListenerTest, AnnouncementInPiecesIsCollectedUpToItsSize) {
    platform::TcpSocket user = pushingUser();
    for (const std::string piece : {"SE", "ND", "lena \"C:\\Mu", "sic\\Blue Moon.mp3\"", " 40", "96"})
        ASSERT_TRUE(user.sendAll(piece));
    ASSERT_TRUE(eventually([&] { return listener.pendingCount() == 1; }));
    EXPECT_FALSE(listener.takePendingPush(Key, 40).valid()) << "the size is the whole number";
    platform::TcpSocket pushed = listener.takePendingPush("LENA \"c:\\music\\blue moon.mp3\"", 4096);
    ASSERT_TRUE(pushed.valid()) << "the key is compared ignoring case";
    EXPECT_EQ(listener.pendingCount(), 0u);

    // The claimed socket is the user's connection, with nothing of the announcement left on it.
    ASSERT_TRUE(user.sendAll("data"));
    char got[4];
    ASSERT_EQ(pushed.recvAllWithin(got, 4, 10000), 4u);
    EXPECT_EQ(std::string(got, 4), "data");
}

TEST_F(PushListenerTest, PushesAreClaimedBySizeNewestFirst) {
    platform::TcpSocket first = pushingUser();
    ASSERT_TRUE(first.sendAll("SEND" + Key + " 100"));
    ASSERT_TRUE(eventually([&] { return listener.pendingCount() == 1; }));
    platform::TcpSocket second = pushingUser();
    ASSERT_TRUE(second.sendAll("SEND" + Key + " 200"));
    platform::TcpSocket third = pushingUser();
    ASSERT_TRUE(third.sendAll("SEND" + Key + " 100"));
    ASSERT_TRUE(eventually([&] { return listener.pendingCount() == 3; }));

    platform::TcpSocket taken = listener.takePendingPush(Key, 100);
    ASSERT_TRUE(third.sendAll("3"));
    char which = 0;
    ASSERT_EQ(taken.recvAllWithin(&which, 1, 10000), 1u);
    EXPECT_EQ(which, '3');
    EXPECT_FALSE(listener.takePendingPush(Key, 300).valid());
    EXPECT_FALSE(listener.takePendingPush("otto \"C:\\Music\\Blue Moon.mp3\"", 200).valid());
    EXPECT_TRUE(listener.takePendingPush(Key, 200).valid());
    EXPECT_EQ(listener.pendingCount(), 1u);
}

// A push nobody claims within a download's push wait is closed; and no more than a few
// wait at once, the oldest going first.
TEST_F(PushListenerTest, UnclaimedPushesAreBoundedInTimeAndNumber) {
    platform::TcpSocket stale = pushingUser();
    ASSERT_TRUE(stale.sendAll("SEND" + Key + " 1"));
    ASSERT_TRUE(eventually([&] { return listener.pendingCount() == 1; }));
    clock.advance(UnclaimedPushLifetimeMs);
    EXPECT_EQ(listener.pendingCount(), 0u);
    // Any claim drops what has waited too long; the claimed push itself is handed over
    // whatever its age, since its download still asks for it.
    EXPECT_FALSE(listener.takePendingPush(Key, 2).valid());
    EXPECT_FALSE(listener.takePendingPush(Key, 1).valid());
    EXPECT_TRUE(closedByListener(stale));

    std::vector<platform::TcpSocket> users;
    for (std::size_t i = 0; i <= MaxPendingPushes; ++i) {
        users.push_back(pushingUser());
        ASSERT_TRUE(users.back().sendAll("SEND" + Key + " " + std::to_string(100 + i)));
        ASSERT_TRUE(eventually([&] { return listener.pendingCount() == std::min(i + 1, MaxPendingPushes); }));
    }
    EXPECT_TRUE(closedByListener(users.front())) << "the oldest made room";
    EXPECT_FALSE(listener.takePendingPush(Key, 100).valid());
    EXPECT_TRUE(listener.takePendingPush(Key, 100 + static_cast<std::int64_t>(MaxPendingPushes)).valid());
}

struct BadGreeting {
    const char* name;
    std::string sent;  // then the user closes the connection
};

TEST_F(PushListenerTest, FourFailedConnectionsInARowStopTheListenerAndAClaimOpensItAgain) {
    const BadGreeting cases[] = {
        {"nothing", ""},
        {"another word", "GETX" + Key + " 100"},
        {"no double quote", "SENDlena file.mp3 100"},
        {"word cut short", "SEN"},
    };
    // Connections are greeted one after the other, in the order they come.
    const auto failOnce = [&](const BadGreeting& c) {
        platform::TcpSocket user = pushingUser();
        EXPECT_TRUE(c.sent.empty() || user.sendAll(c.sent)) << c.name;
        user.close();
    };
    // Three failures, then a push: the count starts again.
    for (int i = 0; i < 3; ++i) failOnce(cases[i]);
    platform::TcpSocket good = pushingUser();
    ASSERT_TRUE(good.sendAll("SEND" + Key + " 100"));
    ASSERT_TRUE(eventually([&] { return listener.pendingCount() == 1; }));

    for (const auto& c : cases) {
        EXPECT_TRUE(listener.running());
        failOnce(c);
    }
    ASSERT_TRUE(eventually([&] { return !listener.running(); }));
    EXPECT_EQ(listener.port(), 0);

    EXPECT_FALSE(listener.takePendingPush(Key, 555).valid());
    EXPECT_TRUE(listener.running()) << "the claim opened it again";
    EXPECT_TRUE(listener.takePendingPush(Key, 100).valid()) << "pushes already taken stay pending";
}

TEST_F(PushListenerTest, StopWakesAGreetingAndClosesPendingPushes) {
    platform::TcpSocket pending = pushingUser();
    ASSERT_TRUE(pending.sendAll("SEND" + Key + " 100"));
    ASSERT_TRUE(eventually([&] { return listener.pendingCount() == 1; }));
    platform::TcpSocket silent = pushingUser();  // greeted, then says nothing
    listener.stop();
    EXPECT_FALSE(listener.running());
    EXPECT_TRUE(closedByListener(pending));
    EXPECT_TRUE(closedByListener(silent));
    EXPECT_FALSE(listener.start());
}

}  // namespace
}  // namespace tdv::napster::test

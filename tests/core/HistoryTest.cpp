#include "core/History.h"
#include "core/SessionValues.h"

#include "support/FakeUi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace tdv::core {
namespace {

class HistoryTest : public ::testing::Test {
protected:
    void TearDown() override {
        setHistorySink(nullptr);
        setEchoHistory(false);
        setPrompts(nullptr);
        setWindowOps(nullptr);
    }
};

TEST_F(HistoryTest, GoesToTheRegisteredSinkAndIsDroppedWithoutOne) {
    appendHistory("nobody hears this\r\n");
    test::FakeHistory sink;
    setHistorySink(&sink);
    appendHistory("Initializing\r\n");
    appendHistory("Logged in\r\n");
    EXPECT_EQ(sink.lines(), (std::vector<std::string>{"Initializing\r\n", "Logged in\r\n"}));
    setHistorySink(nullptr);
    appendHistory("after\r\n");
    EXPECT_EQ(sink.lines().size(), 2u);
}

TEST_F(HistoryTest, EchoWritesLinesToStdoutWithPlainLineEnds) {
    test::FakeHistory sink;
    setHistorySink(&sink);
    setEchoHistory(true);
    testing::internal::CaptureStdout();
    appendHistory("Initializing\r\n");
    appendHistory("two\r\nlines\r\n");
    appendHistory("lone \r stays\n");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Initializing\ntwo\nlines\nlone \r stays\n");
    EXPECT_TRUE(sink.contains("Initializing\r\n"));  // the sink keeps the original text

    setEchoHistory(false);
    testing::internal::CaptureStdout();
    appendHistory("quiet\r\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(HistoryTest, EchoedLinesFromManyThreadsNeverInterleave) {
    setEchoHistory(true);
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    const std::string a(300, 'a'), b(300, 'b');
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) appendHistory((t % 2 ? a : b) + "\r\n");
        });
    for (auto& th : threads) th.join();
    std::string out = testing::internal::GetCapturedStdout();
    std::size_t lines = 0, pos = 0;
    while (pos < out.size()) {
        std::size_t nl = out.find('\n', pos);
        ASSERT_NE(nl, std::string::npos);
        std::string line = out.substr(pos, nl - pos);
        EXPECT_TRUE(line == a || line == b) << line.substr(0, 40);
        ++lines;
        pos = nl + 1;
    }
    EXPECT_EQ(lines, 200u);
}

class CountingWindow : public WindowOps {
public:
    bool listed = false;
    bool hasListedTransfers() override { return listed; }
};

TEST_F(HistoryTest, PromptsAndWindowOpsAreRegistered) {
    EXPECT_EQ(prompts(), nullptr);
    test::FakePrompts fake;
    setPrompts(&fake);
    EXPECT_EQ(prompts(), &fake);

    EXPECT_FALSE(hasListedTransfers());
    CountingWindow window;
    setWindowOps(&window);
    EXPECT_FALSE(hasListedTransfers());
    window.listed = true;
    EXPECT_TRUE(hasListedTransfers());
}

TEST(SessionValuesTest, LoggedOutStartsSetAndResetRestoresTheStartState) {
    SessionValues& s = session();
    s.reset();
    EXPECT_TRUE(s.isLoggedOut());
    s.setLoggedOut(false);
    s.memberName = "someone";
    s.SessionBusy = true;
    s.ListenerOpen = true;
    EXPECT_FALSE(s.isLoggedOut());
    s.reset();
    EXPECT_TRUE(s.isLoggedOut());
    EXPECT_EQ(s.memberName, "");
    EXPECT_FALSE(s.SessionBusy);
    EXPECT_FALSE(s.ListenerOpen);
    EXPECT_EQ(&session(), &s);
}

TEST(SessionValuesTest, LoggedOutIsGuardedByTheLoginStateLock) {
    SessionValues& s = session();
    s.reset();
    std::unique_lock<platform::RecursiveLock> held(s.LoginStateLock);
    std::thread writer([&] { s.setLoggedOut(false); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // give an unguarded write time to land
    // The writer cannot finish while the lock is held here; the re-entrant lock still lets this thread read.
    EXPECT_TRUE(s.isLoggedOut());
    held.unlock();
    writer.join();
    EXPECT_FALSE(s.isLoggedOut());
    s.reset();
}

}  // namespace
}  // namespace tdv::core

/*
 * Checks the process-wide history output and prompts registration, and the session values shared
 * between threads. appendHistory passes a text to the registered sink and, when echo is on, also
 * writes it to stdout with \r\n turned into \n. Sink, echo flag and prompts outlive a test, so the
 * fixture resets them afterwards. The session value tests cover the reset state and then let one
 * writer and one reader race over the same object.
 */
#include "core/History.h"
#include "core/SessionValues.h"

#include "support/FakeUi.h"

#include <gtest/gtest.h>

#include <atomic>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace tdv::core {
namespace {

class HistoryTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The registered sinks and prompts are locals of the test bodies, so a pointer left in
        // place would dangle in the next test.
        setHistorySink(nullptr);
        setEchoHistory(false);
        setPrompts(nullptr);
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
    // A \r without a \n behind it is kept; just the pair is converted.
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
    // Two threads write lines of 300 a's and two write lines of 300 b's, 50 each, so 4 * 50 = 200
    // lines are expected. Mixing within a line would give a text equal to neither string.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) appendHistory((t % 2 ? a : b) + "\r\n");
        });
    for (auto& th : threads) th.join();
    std::string out = testing::internal::GetCapturedStdout();
    std::size_t lines = 0, pos = 0;
    while (pos < out.size()) {
        std::size_t nl = out.find('\n', pos);
        // This has to stop the test: npos + 1 wraps to 0, and the loop would start over from the
        // beginning without end.
        ASSERT_NE(nl, std::string::npos);
        std::string line = out.substr(pos, nl - pos);
        EXPECT_TRUE(line == a || line == b) << line.substr(0, 40);
        ++lines;
        pos = nl + 1;
    }
    EXPECT_EQ(lines, 200u);
}

TEST_F(HistoryTest, PromptsAreRegistered) {
    EXPECT_EQ(prompts(), nullptr);
    test::FakePrompts fake;
    setPrompts(&fake);
    EXPECT_EQ(prompts(), &fake);
}

TEST(SessionValuesTest, LoggedOutStartsSetAndResetRestoresTheStartState) {
    SessionValues s;
    EXPECT_TRUE(s.isLoggedOut());
    // The values are first moved away from their start state, so the checks after reset cannot
    // pass merely because nothing was ever set.
    s.setLoggedOut(false);
    s.setIdentity({"DSL", "someone", "pw"});
    s.setSessionBusy(true);
    s.setListener({"10.0.0.1", "6699", true});
    EXPECT_FALSE(s.isLoggedOut());
    EXPECT_TRUE(s.listenerOpen());
    s.reset();
    EXPECT_TRUE(s.isLoggedOut());
    EXPECT_EQ(s.memberName(), "");
    EXPECT_FALSE(s.sessionBusy());
    EXPECT_FALSE(s.listenerOpen());
    EXPECT_FALSE(s.behindFirewall());
}

// Values written together are read together: a reader never sees the address of one
// listener with the port of another, nor a text half written. Run under ThreadSanitizer
// this also shows that no field is touched without the lock.
TEST(SessionValuesTest, ConcurrentWritersAndReadersSeeWholeValues) {
    SessionValues s;
    // The two listeners differ in each field and in the length of the address, so a mix of both or
    // a half-copied text matches neither.
    const SessionValues::Listener a{std::string(200, 'a'), "1111", true};
    const SessionValues::Listener b{std::string(300, 'b'), "2222", false};
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            s.setListener(i % 2 ? a : b);
            s.setIdentity({i % 2 ? "x" : "y", i % 2 ? "x" : "y", "pw"});
            s.setServiceHost(i % 2 ? std::string(100, 'h') : "other");
            s.setListenerClosed();
        }
        done = true;
    });
    std::thread reader([&] {
        while (!done) {
            const SessionValues::Listener l = s.listener();
            // An empty address is accepted too, because the reader may look while no listener has
            // been set yet.
            const bool matches = (l.localIp == a.localIp && l.localPort == a.localPort && l.behindFirewall) ||
                                 (l.localIp == b.localIp && l.localPort == b.localPort && !l.behindFirewall) ||
                                 l.localIp.empty();
            if (!matches) ++torn;
            const SessionValues::Identity id = s.identity();
            // The writer gives speed and name the same text in each call, so a difference means
            // that parts of two writes were seen together.
            if (id.connectionSpeed != id.memberName) ++torn;
            (void)s.serviceHost();
            (void)s.behindFirewall();
        }
    });
    writer.join();
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace tdv::core

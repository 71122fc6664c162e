#include "platform/Sync.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

#include "platform/Clock.h"

namespace tdv::platform {
namespace {

bool waitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

class EventTest : public ::testing::Test {
protected:
    void TearDown() override { setTimeScale(1.0); }
};

TEST_F(EventTest, ManualResetStaysSetUntilReset) {
    Event e(true, false);
    EXPECT_FALSE(e.isSet());
    e.set();
    EXPECT_TRUE(e.wait(0));
    EXPECT_TRUE(e.wait());
    EXPECT_TRUE(e.isSet());
    e.reset();
    EXPECT_FALSE(e.wait(0));
}

TEST_F(EventTest, InitiallySetEvent) {
    Event manual(true, true);
    EXPECT_TRUE(manual.wait(0));
    Event automatic(false, true);
    EXPECT_TRUE(automatic.wait(0));
    EXPECT_FALSE(automatic.wait(0));
}

TEST_F(EventTest, TimedWaitIsScaledAndGivesFalse) {
    setTimeScale(0.0001);
    Event e;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(e.wait(600000));  // ten minutes of program time, 60 real ms
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(5));
}

TEST_F(EventTest, ManualResetReleasesEveryWaiter) {
    Event e(true, false);
    std::atomic<int> released{0};
    std::thread a([&] { if (e.wait()) ++released; });
    std::thread b([&] { if (e.wait()) ++released; });
    e.set();
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 2);
}

TEST_F(EventTest, AutoResetReleasesOneWaiterPerSet) {
    Event e(false, false);
    std::atomic<int> released{0};
    std::thread a([&] { if (e.wait()) ++released; });
    std::thread b([&] { if (e.wait()) ++released; });
    e.set();
    ASSERT_TRUE(waitUntil([&] { return released.load() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(released.load(), 1) << "one set releases one waiter";
    EXPECT_FALSE(e.isSet()) << "the released waiter cleared the event";
    e.set();
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 2);
}

}  // namespace
}  // namespace tdv::platform

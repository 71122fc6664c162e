/*
 * Checks the event type that threads wait on: what zero, timed and unlimited waits return, and
 * whom a set releases in manual-reset and auto-reset mode. Tests with threads build the event on a
 * ManualClock, start the waiters, and block in waitForWaiters until the clock has seen them; only
 * then do they advance time, set the event or request a stop. One test uses real time under a tiny
 * time scale, which is shared state that the fixture restores.
 */
#include "platform/Sync.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "platform/Clock.h"
#include "support/ManualClock.h"

namespace tdv::platform {
namespace {

class EventTest : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a scale of 0.0001 can't leak into later timed waits.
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
    // The wait before this one consumed the set, as an auto-reset event clears itself on release.
    EXPECT_FALSE(automatic.wait(0));
}

TEST_F(EventTest, TimedWaitIsScaledAndGivesFalse) {
    setTimeScale(0.0001);
    Event e;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(e.wait(600000));  // ten minutes of program time, 60 real ms
    // 600000 ms times 0.0001 is 60 ms. The bound is loose enough for a slow machine, yet an
    // unscaled wait of ten minutes would still break it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(5));
}

TEST_F(EventTest, TimedWaitEndsWhenTheManualClockReachesItsDeadline) {
    test::ManualClock clock;
    Event e(clock);
    // -1 means the waiter has stored nothing yet, so a final 0 can only come from a wait that
    // returned false.
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = e.wait(5000) ? 1 : 0; });
    ASSERT_TRUE(clock.waitForWaiters(1));
    clock.advance(4999);
    EXPECT_EQ(clock.waiters(), 1u) << "a wait is not over before its deadline";
    clock.advance(1);
    waiter.join();
    EXPECT_EQ(result.load(), 0);
}

TEST_F(EventTest, StopEndsAWaitWithoutSettingIt) {
    test::ManualClock clock;
    Event e(clock);
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = e.wait() ? 1 : 0; });
    ASSERT_TRUE(clock.waitForWaiters(1));
    clock.requestStop();
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(e.isSet());
}

TEST_F(EventTest, ManualResetReleasesEveryWaiter) {
    test::ManualClock clock;
    Event e(clock, true, false);
    std::atomic<int> released{0};
    std::thread a([&] { if (e.wait()) ++released; });
    std::thread b([&] { if (e.wait()) ++released; });
    ASSERT_TRUE(clock.waitForWaiters(2));
    e.set();
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 2);
}

TEST_F(EventTest, AutoResetReleasesOneWaiterPerSet) {
    test::ManualClock clock;
    Event e(clock, false, false);
    std::mutex mutex;
    std::condition_variable changed;
    int released = 0;
    const auto waiter = [&] {
        if (!e.wait()) return;
        std::lock_guard<std::mutex> g(mutex);
        ++released;
        changed.notify_all();
    };
    std::thread a(waiter);
    std::thread b(waiter);
    ASSERT_TRUE(clock.waitForWaiters(2));
    e.set();
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers a notification sent before this thread starts waiting.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return released == 1; }));
    }
    // The other waiter is still waiting: one set released exactly one thread.
    EXPECT_EQ(clock.waiters(), 1u);
    EXPECT_FALSE(e.isSet()) << "the released waiter cleared the event";
    e.set();
    a.join();
    b.join();
    // Both threads are joined, so the count can be read without the mutex.
    EXPECT_EQ(released, 2);
}

}  // namespace
}  // namespace tdv::platform

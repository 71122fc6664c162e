/*
 * Checks the scaled program clock: conversion of waits, the tick count, interruptible sleeps and
 * the unscaled wall clock. The scale and the stop request are process-wide state that outlives a
 * test, so the fixture resets both before and after each one. Program time is real time divided by
 * the scale, which lets long waits be tested in milliseconds.
 */
#include "platform/Clock.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace tdv::platform {
namespace {

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        setTimeScale(1.0);
        clearStop();
    }
    void TearDown() override {
        setTimeScale(1.0);
        clearStop();
    }
};

// Halves round up (0.01 * 150 = 1.5 gives 2, while 1.49 gives 1). A nonzero wait stays at least 1,
// zero stays zero, and a product too large for 64 bits is held at UINT64_MAX.
TEST_F(ClockTest, ScaledMsRoundsAndNeverDropsAWaitToZero) {
    struct Case {
        double scale;
        std::uint64_t ms;
        std::uint64_t expected;
    } cases[] = {
        {1.0, 0, 0},       {1.0, 1, 1},         {1.0, 1000, 1000},  {0.01, 1000, 10},
        {0.01, 149, 1},    {0.01, 150, 2},       {0.01, 1, 1},       {0.001, 49, 1},
        {2.0, 5, 10},      {0.5, 3, 2},          {1e6, UINT64_MAX / 2, UINT64_MAX},
    };
    for (const Case& c : cases) {
        setTimeScale(c.scale);
        EXPECT_EQ(scaledMs(c.ms), c.expected) << "scale " << c.scale << " ms " << c.ms;
    }
}

TEST_F(ClockTest, InvalidScaleIsIgnored) {
    setTimeScale(0.5);
    setTimeScale(0.0);
    setTimeScale(-2.0);
    EXPECT_EQ(timeScale(), 0.5);
}

TEST_F(ClockTest, TickCountRunsFasterUnderASmallScale) {
    setTimeScale(0.01);
    const std::uint64_t before = tickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // 50 real milliseconds are at least 5000 ticks at scale 0.01.
    EXPECT_GE(tickCount() - before, 5000u);
}

// At scale 0.001, 20 real ms give 20000 ticks. Recomputing all elapsed time at scale 1000 would
// drop that to about 0, so ticks already counted must survive a change of scale.
TEST_F(ClockTest, TickCountNeverRunsBackwardsWhenTheScaleChanges) {
    setTimeScale(0.001);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::uint64_t fast = tickCount();
    EXPECT_GE(fast, 20000u);
    setTimeScale(1000.0);
    EXPECT_GE(tickCount(), fast);
    setTimeScale(1.0);
    EXPECT_GE(tickCount(), fast);
}

TEST_F(ClockTest, SleepIsScaled) {
    setTimeScale(0.0001);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(sleepMs(600000));  // ten minutes of program time
    // Unscaled this would take ten minutes; scaled it is 60 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(5));
}

TEST_F(ClockTest, StopRequestEndsASleepEarly) {
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        requestStop();
    });
    // The stop request stays set until clearStop, so it also works if it arrives before this sleep
    // has begun.
    EXPECT_FALSE(sleepSeconds(3600));
    stopper.join();
    EXPECT_TRUE(stopRequested());
    EXPECT_FALSE(sleepMs(1)) << "a sleep begun after the stop returns at once";
    clearStop();
    EXPECT_TRUE(sleepMs(1));
}

TEST_F(ClockTest, StopRequestEndsAnEndlessSleep) {
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        requestStop();
    });
    // A deadline that wrapped around into the past would end this sleep at once with true.
    EXPECT_FALSE(sleepMs(UINT64_MAX));
    stopper.join();
}

TEST_F(ClockTest, WallClockIsUnscaled) {
    setTimeScale(0.001);
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    EXPECT_NEAR(static_cast<double>(wallClockSeconds()), static_cast<double>(now), 2.0);
}

}  // namespace
}  // namespace tdv::platform

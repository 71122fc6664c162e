/*
 * Checks the progress texts of a transfer and the sampler that decides when they are sent. The
 * formatters are called directly with worked numbers. The sampler is fed blocks with made-up start
 * and end ticks, their size and the total moved so far, and what it raises on the song is read
 * back from a recording observer. A sample needs more than 1000 ms since the last one, and the
 * rate shown is the mean of up to twenty samples.
 */
#include "transfer/records/ProgressSampler.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "RecordingObserver.h"
#include "transfer/records/TransferTexts.h"

namespace tdv::transfer {
namespace {

using test::RecordingObserver;
using test::SongRef;

// Seconds are shown below 360, minutes alone up to 3599, then hours and minutes. Hours do not turn
// into days: 90000 gives 25 hr.
TEST(ProgressTextsTest, TimeLeftForms) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "0 sec"},          {59, "59 sec"},       {60, "1 min 0 sec"},   {301, "5 min 1 sec"},
        {359, "5 min 59 sec"}, {360, "6 min"},       {3599, "59 min"},      {3600, "1 hr 0 min"},
        {7322, "2 hr 2 min"},  {90000, "25 hr 0 min"},
    };
    for (const Case& c : cases) {
        // 1000 bytes per second, a little over the whole seconds: seconds are whole.
        EXPECT_EQ(formatTimeLeft(c.seconds * 1000 + 999 + 5000, 5000, 1000), c.text) << c.seconds;
    }
}

// Values are rounded to the nearest: 1000 / 1024 is 0.977, shown as 0.98 for a rate and as 1K in a
// progress text. A total of zero counts as complete instead of dividing by it.
TEST(ProgressTextsTest, RatePercentAndProgressFormats) {
    EXPECT_EQ(formatRate(1024), "1.00");
    EXPECT_EQ(formatRate(1536), "1.50");
    EXPECT_EQ(formatRate(1000), "0.98");
    EXPECT_EQ(formatRate(0), "0.00");
    EXPECT_EQ(formatPercent(1, 3), "33");
    EXPECT_EQ(formatPercent(2, 3), "67");
    EXPECT_EQ(formatPercent(1, 200), "1");  // 0.5 rounds up
    EXPECT_EQ(formatPercent(7, 7), "100");
    EXPECT_EQ(formatPercent(0, 0), "100");
    EXPECT_EQ(formatProgress(3072, 10240, 2048), "3K of 10K (at 2K/sec)");
    EXPECT_EQ(formatProgress(1000, 1024 * 1024, 0), "1K of 1024K (at 0K/sec)");
    // The %s inside the inserted name must come out unchanged, not be taken as another
    // placeholder.
    EXPECT_EQ(withText(CompletedDownloadFrom, "bob%s"), "Completed download from bob%s");
    EXPECT_EQ(withText(PeerCancelledDownload, "amy"), "amy cancelled download");
}

class SamplerTest : public ::testing::Test {
protected:
    void SetUp() override { song->addObserver(&observer); }
    // Declared before song, so the observer is still alive when the fixture lets go of the record
    // it is registered with.
    RecordingObserver observer;
    SongRef song{TransferRecord::forNapster()};
};

TEST_F(SamplerTest, AllBytesWithinOneSecondRaiseNothing) {
    ProgressSampler sampler(ProgressSampler::Direction::Download, 4096, 0, 1000);
    sampler.afterBlock(song.get(), 1000, 1500, 2048, 2048);
    sampler.afterBlock(song.get(), 1500, 2000, 2048, 4096);  // exactly 1000 ms: not more
    EXPECT_TRUE(observer.events().empty());
}

TEST_F(SamplerTest, ADownloadSampleRaisesRateTimeLeftPercentAndProgress) {
    // 100000 bytes to fetch after an offset of 50000; 20480 bytes in 2000 ms: 10240 B/s.
    ProgressSampler sampler(ProgressSampler::Direction::Download, 150000, 50000, 0);
    sampler.afterBlock(song.get(), 0, 1000, 10240, 10240);
    // Percent counts the offset, (50000 + 20480) / 150000 = 47, while the progress text covers
    // only this transfer, 20480 of 100000 bytes. Time left is 79520 / 10240 = 7.8, cut to 7.
    sampler.afterBlock(song.get(), 1999, 2000, 10240, 20480);
    EXPECT_EQ(observer.events(), (std::vector<std::string>{"rate:10.00", "timeLeft:7 sec", "percent:47",
                                                           "progress:20K of 98K (at 10K/sec)"}));
}

TEST_F(SamplerTest, AnUploadShowsThePositionInTheFile) {
    ProgressSampler sampler(ProgressSampler::Direction::Upload, 204800, 102400, 0);
    // 1001 ms is the shortest interval that samples. Unlike a download, the progress text includes
    // the offset: 102400 + 10240 bytes is 110K.
    sampler.afterBlock(song.get(), 1000, 1001, 10240, 10240);
    // Position 112640 of 204800 at 10230 B/s (rounded): 9 seconds left.
    EXPECT_EQ(observer.events(), (std::vector<std::string>{"rate:9.99", "timeLeft:9 sec", "percent:55",
                                                           "progress:110K of 200K (at 10K/sec)"}));
}

// With a rate of 0 no time left can be worked out, so the rate and time-left events are left out.
TEST_F(SamplerTest, AZeroSampleShowsProgressAtRateZeroOnly) {
    ProgressSampler sampler(ProgressSampler::Direction::Download, 1000, 0, 0);
    sampler.afterBlock(song.get(), 2000, 2001, 1, 1);  // 1 byte in 2001 ms rounds to 0
    EXPECT_EQ(observer.events(), (std::vector<std::string>{"percent:0", "progress:0K of 1K (at 0K/sec)"}));
}

TEST_F(SamplerTest, TheTwentyFirstSamplePushesTheFirstOut) {
    ProgressSampler sampler(ProgressSampler::Direction::Download, 1LL << 40, 0, 0);
    std::uint64_t now = 0;
    std::int64_t moved = 0;
    // First sample 21 * 1024 B/s, the next twenty 1024 B/s each.
    auto block = [&](std::int64_t bytes) {
        const std::uint64_t start = now;
        // Each block lasts 2000 ms, past the one-second limit, so every call yields exactly one
        // sample.
        now += 2000;
        moved += bytes;
        sampler.afterBlock(song.get(), start, now, bytes, moved);
    };
    block(2 * 21 * 1024);
    for (int i = 0; i < 19; ++i) block(2 * 1024);
    // A sample raises four events with the rate first, so the fourth from the end is the latest
    // rate.
    EXPECT_EQ(observer.events()[observer.events().size() - 4], "rate:2.00") << "(21 + 19) / 20 KB/s";
    block(2 * 1024);
    EXPECT_EQ(observer.events()[observer.events().size() - 4], "rate:1.00") << "the 21 KB/s sample has left";
}

TEST_F(SamplerTest, AWrappedTickStartsTheIntervalAgain) {
    ProgressSampler sampler(ProgressSampler::Direction::Download, 1 << 20, 0, 5000);
    sampler.afterBlock(song.get(), 9000, 100, 2048, 2048);  // wrapped: no sample, restart at 100
    sampler.afterBlock(song.get(), 100, 1000, 2048, 4096);  // 900 ms since: none
    EXPECT_TRUE(observer.events().empty());
    // The bytes of the wrapped block still count although its time is dropped: 6144 bytes in 1124
    // - 100 = 1024 ms is 6000 B/s, or 5.86 KB/s.
    sampler.afterBlock(song.get(), 1000, 1124, 2048, 6144);  // 6144 bytes in 1024 ms since the wrap
    EXPECT_EQ(observer.events().front(), "rate:5.86");
}

TEST_F(SamplerTest, ABlockThatTookNoTickDoesNotSample) {
    ProgressSampler sampler(ProgressSampler::Direction::Download, 1 << 20, 0, 0);
    // 5000 ms have passed since the start, yet a block whose start and end ticks are equal raises
    // nothing; the next block, one tick long, does.
    sampler.afterBlock(song.get(), 5000, 5000, 2048, 2048);
    EXPECT_TRUE(observer.events().empty());
    sampler.afterBlock(song.get(), 5000, 5001, 2048, 4096);
    EXPECT_FALSE(observer.events().empty());
}

}  // namespace
}  // namespace tdv::transfer

/*
 * Turns the byte counts of a transfer loop into the texts a record shows. afterBlock adds up the
 * bytes of each block and calls sample once a sample is due; sample works out the rate, averages
 * it over the window and passes the results to the record. The sampler takes no lock, so one
 * sampler belongs to one transfer loop.
 */
#include "transfer/records/ProgressSampler.h"

#include <numeric>
#include <string>

#include "transfer/records/TransferTexts.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::transfer {

void reportRate(TransferRecord* song, std::int64_t bytesPerSecond) {
    if (song) song->rateText(formatRate(bytesPerSecond));
}

void reportTimeLeft(TransferRecord* song, std::int64_t total, std::int64_t done, std::int64_t bytesPerSecond) {
    if (song) song->timeLeftText(formatTimeLeft(total, done, bytesPerSecond));
}

void reportProgress(TransferRecord* song, const std::string& text) {
    if (song) song->progressText(text);
}

ProgressSampler::ProgressSampler(Direction direction, std::int64_t total, std::int64_t offset,
                                 std::uint64_t startTick)
    : direction_(direction), total_(total), offset_(offset), lastSampleTick_(startTick) {}

void ProgressSampler::afterBlock(TransferRecord* song, std::uint64_t blockStartTick, std::uint64_t now,
                                 std::int64_t blockBytes, std::int64_t moved) {
    bytesSinceSample_ += blockBytes;
    // Without this restart no sample would be due until the counter had passed the old mark again.
    if (now < blockStartTick) {  // the tick counter wrapped during the block
        lastSampleTick_ = now;
        return;
    }
    // The strict test keeps elapsed in sample above 1000, so the division there is never by zero.
    if (now > blockStartTick && now > lastSampleTick_ + SampleIntervalMs) sample(song, now, moved);
}

void ProgressSampler::sample(TransferRecord* song, std::uint64_t now, std::int64_t moved) {
    const auto elapsed = static_cast<std::int64_t>(now - lastSampleTick_);
    // Half of elapsed is added to round to nearest: 1000 bytes in 1500 ms give 667, not 666.
    const std::int64_t rate = (bytesSinceSample_ * 1000 + elapsed / 2) / elapsed;
    const bool download = direction_ == Direction::Download;
    // What is left is the same either way: a download counts from the offset, an upload
    // from the start of the file.
    const std::int64_t runTotal = download ? total_ - offset_ : total_;
    // With total 1000, offset 400 and moved 100, a download shows 100 of 600 and an upload 500 of
    // 1000; both have 500 left.
    const std::int64_t runDone = download ? moved : offset_ + moved;
    std::int64_t shownRate = rate;
    // A zero rate stays out of the window and leaves the rate and time left as last reported; only
    // the progress text gets the 0.
    if (rate > 0) {
        if (window_.size() == RateWindowSamples) window_.pop_front();
        window_.push_back(rate);
        shownRate = std::accumulate(window_.begin(), window_.end(), std::int64_t{0}) /
                    static_cast<std::int64_t>(window_.size());
        reportRate(song, shownRate);
        reportTimeLeft(song, runTotal, runDone, shownRate);
    }
    if (song) song->percentText(formatPercent(offset_ + moved, total_));
    reportProgress(song, formatProgress(runDone, runTotal, shownRate));
    lastSampleTick_ = now;
    bytesSinceSample_ = 0;
}

}  // namespace tdv::transfer

#pragma once
// The progress figures both transfer loops raise after each block: once more than a
// second has passed since the last sample, a rate sample joins a window of the last 20,
// and the record hears the average rate, the time left, the percent and the progress text.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace tdv::transfer {

class TransferRecord;

inline constexpr std::size_t RateWindowSamples = 20;
inline constexpr std::uint64_t SampleIntervalMs = 1000;

// The reporting operations; each does nothing without a record.
void reportRate(TransferRecord* song, std::int64_t bytesPerSecond);
void reportTimeLeft(TransferRecord* song, std::int64_t total, std::int64_t done, std::int64_t bytesPerSecond);
void reportProgress(TransferRecord* song, const std::string& text);

class ProgressSampler {
public:
    enum class Direction { Download, Upload };

    // total is the file size, offset the resume offset; startTick when the run began.
    ProgressSampler(Direction direction, std::int64_t total, std::int64_t offset, std::uint64_t startTick);

    // After a block: the tick read before the block, the tick now, the block's bytes and
    // the bytes this run has moved so far (the block included).
    void afterBlock(TransferRecord* song, std::uint64_t blockStartTick, std::uint64_t now, std::int64_t blockBytes,
                    std::int64_t moved);

private:
    void sample(TransferRecord* song, std::uint64_t now, std::int64_t moved);

    Direction direction_;
    std::int64_t total_;
    std::int64_t offset_;
    std::uint64_t lastSampleTick_;
    std::int64_t bytesSinceSample_ = 0;
    std::deque<std::int64_t> window_;
};

}  // namespace tdv::transfer

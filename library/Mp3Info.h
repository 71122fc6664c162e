#pragma once
// The MP3 frame header and ID3v1 tag reader: a few small reads near the start and
// at the end of a file, never the audio data.
#include <array>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <string>

namespace tdv::library {

// MP3 files smaller than this are not shared by the scans.
inline constexpr std::uint64_t MinScanMp3Size = 500000;

struct Mp3Info {
    std::int32_t frequency = 0;  // Hz; 0 when the header gives none
    std::int32_t bitrate = 0;    // kbit/s; 0 when none or free format
    std::int32_t genre = 0;      // ID3v1 genre byte
    std::string title;           // at most 30 bytes each, as stored, cut at the first NUL
    std::string artist;
    std::string album;
    std::string comment;
    std::string year;            // at most 4 bytes
};

// Layer III bit rates (kbit/s) by bit-rate index: MPEG-1 column, MPEG-2/2.5 column.
// Index 0 is free format and index 15 is forbidden: both give 0.
struct BitrateRow {
    std::int32_t mpeg1;
    std::int32_t mpeg2;
};
inline constexpr std::array<BitrateRow, 16> BitrateTable{{
    {0, 0},     {32, 8},    {40, 16},   {48, 24},   {56, 32},   {64, 40},   {80, 48},   {96, 56},
    {112, 64},  {128, 80},  {160, 96},  {192, 112}, {224, 128}, {256, 144}, {320, 160}, {0, 0},
}};

enum class MpegVersion { Mpeg1 = 0, Mpeg2 = 1, Mpeg25 = 2 };
// Sampling frequencies (Hz) by version and sampling-rate index 0..2.
inline constexpr std::array<std::array<std::int32_t, 3>, 3> SampleRateTable{{
    {44100, 48000, 32000},
    {22050, 24000, 16000},
    {11025, 12000, 8000},
}};

// True when the file is accepted as a shareable MP3. The caller passes `info` with empty
// texts and genre 0; frequency and bitrate are reset here, the tag fields filled only
// when the file carries an ID3v1 tag. Without anySize, files below MinScanMp3Size are
// refused. The frame header is the first 0xFF in the first 2048 bytes; in a file that
// begins with an ID3v2 tag, the first real header that starts in the 2048 bytes after
// the tag. Never throws; the two reserved-value refusals write their text to stderr.
bool ReadMp3Info(const std::string& path, bool anySize, Mp3Info& info);
// The same for a file whose size the caller already knows (from the folder listing): the
// size is not asked for again; the file is opened, its head and tail read (one read
// more after an ID3v2 tag, or for a header that crosses the head's end) and closed.
bool ReadMp3Info(const std::string& path, std::uint64_t size, bool anySize, Mp3Info& info);
// The same without writing to stderr: the text of a refused header goes to `refusalText`
// (left alone otherwise), for a read made on another thread ahead of the scan.
bool ReadMp3InfoSilently(const std::string& path, std::uint64_t size, bool anySize, Mp3Info& info,
                         const char*& refusalText);
// Writes a refusal text kept by a silent read to stderr, as the read would have (null: nothing).
void writeRefusalText(const char* refusalText);
// A size passed without anySize would silently become the flag.
template <std::integral Size>
    requires(!std::same_as<Size, bool>)
bool ReadMp3Info(const std::string& path, Size size, Mp3Info& info) = delete;

// Process-wide counters, for benchmarks and tests: files opened and bytes read.
struct Mp3ReaderStats {
    std::atomic<std::uint64_t> filesOpened{0};
    std::atomic<std::uint64_t> bytesRead{0};
};
Mp3ReaderStats& mp3ReaderStats();

}  // namespace tdv::library

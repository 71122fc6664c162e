#pragma once
// Which bytes of an MP3 file the reader reads, and in what order, over any source of a
// file's bytes: the file itself, or bytes in memory (tests, fuzzing).
#include "library/Mp3Info.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace tdv::library {

// The most the reader reads of one file: the head window, a second window's worth, one
// more byte and the ID3v1 tag.
inline constexpr std::uint64_t Mp3ReadBudget = 2048 + 2048 + 1 + 128;

class Mp3Source {
public:
    virtual ~Mp3Source() = default;
    // Up to into.size() bytes from `offset`: fewer at the end, 0 past it, -1 on an error.
    virtual long long readAt(std::uint64_t offset, std::span<std::uint8_t> into) = 0;
};

// A whole file's bytes in memory, counting what is read from them.
class Mp3ByteSource : public Mp3Source {
public:
    explicit Mp3ByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    long long readAt(std::uint64_t offset, std::span<std::uint8_t> into) override;
    std::uint64_t bytesRead() const { return bytesRead_; }
    unsigned reads() const { return reads_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t bytesRead_ = 0;
    unsigned reads_ = 0;
};

// ReadMp3Info over `source`, a file of `size` bytes, without the minimum size (the
// caller's): frequency and bitrate reset, the tag fields filled when there is a tag.
// Reads at most Mp3ReadBudget bytes.
bool readMp3InfoFrom(Mp3Source& source, std::uint64_t size, Mp3Info& info);
// The same without writing to stderr: the text of a refused header goes to `refusalText`.
bool readMp3InfoFrom(Mp3Source& source, std::uint64_t size, Mp3Info& info, const char*& refusalText);

}  // namespace tdv::library

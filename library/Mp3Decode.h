#pragma once
// The MP3 reader's decoding, over bytes already read: the ID3v2 tag in front, the
// MPEG audio frame header and the ID3v1 tag at the end. No file access here.
#include "library/Mp3Info.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tdv::library {

inline constexpr std::size_t Id3v2HeaderSize = 10;
inline constexpr std::size_t Id3v1TagSize = 128;

// The length of the ID3v2 tag that `head` (the first bytes of a file) begins with:
// header, body (its synchsafe size) and, when flagged in a v2.4 tag, the footer.
// nullopt when head does not begin with a well-formed ID3v2 header.
std::optional<std::uint64_t> id3v2TagLength(std::span<const std::uint8_t> head);

// Which candidate is the frame header.
enum class SyncRule {
    // The first 0xFF byte, whatever follows it (a file without an ID3v2 tag).
    FirstSyncByte,
    // The first 0xFF that starts a real header: 11 sync bits, a layer, a bit-rate index
    // other than 15 and a sampling-rate index other than 3 (the audio after a tag).
    RealHeader,
};

struct HeaderSearch {
    enum class Outcome {
        Found,     // the header's three bytes are at `at`
        NeedMore,  // the candidate at `at` goes on past the bytes given
        None,      // no header among them
    };
    Outcome outcome = Outcome::None;
    std::size_t at = 0;
};

// Looks for the frame header starting among the first `window` bytes of `bytes`; the
// bytes after the window only complete a header that starts inside it.
HeaderSearch findFrameHeader(std::span<const std::uint8_t> bytes, std::size_t window, SyncRule rule);

// Frequency and bit rate from the second and third header bytes; other layers than III
// give 0 and 0. False (and 0 and 0) for a Layer III header with the reserved version or
// sampling-rate index: both write their text to stderr.
bool decodeFrameHeader(std::uint8_t second, std::uint8_t third, Mp3Info& info);
// The same without writing: the text of a refusal goes to `refusalText` (left alone
// when the header is accepted), for a reader whose caller writes it later.
bool decodeFrameHeader(std::uint8_t second, std::uint8_t third, Mp3Info& info, const char*& refusalText);

// The ID3v1 fields, when `tail` (a file's last 128 bytes) is a tag; otherwise info keeps
// what it holds.
void decodeId3v1(std::span<const std::uint8_t> tail, Mp3Info& info);

}  // namespace tdv::library

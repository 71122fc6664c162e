#include "library/Mp3ReadPlan.h"

#include "library/Mp3Decode.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tdv::library {

namespace {

constexpr std::size_t HeaderWindow = 2048;
// A header starting on a window's last byte needs its two following bytes.
constexpr std::size_t HeaderRest = 2;
// After an ID3v2 tag, the first read has used one window's worth: the window after the
// tag and the one byte left of the budget, and a header must lie wholly within them.
constexpr std::size_t TaggedWindowBytes = HeaderWindow + 1;

std::size_t readInto(Mp3Source& source, std::uint64_t offset, std::span<std::uint8_t> into) {
    if (into.empty()) return 0;
    const long long n = source.readAt(offset, into);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace

long long Mp3ByteSource::readAt(std::uint64_t offset, std::span<std::uint8_t> into) {
    ++reads_;
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::uint64_t>(into.size(), bytes_.size() - offset);
    std::memcpy(into.data(), bytes_.data() + offset, n);
    bytesRead_ += n;
    return static_cast<long long>(n);
}

bool readMp3InfoFrom(Mp3Source& source, std::uint64_t size, Mp3Info& info) {
    const char* refusalText = nullptr;
    const bool accepted = readMp3InfoFrom(source, size, info, refusalText);
    writeRefusalText(refusalText);
    return accepted;
}

bool readMp3InfoFrom(Mp3Source& source, std::uint64_t size, Mp3Info& info, const char*& refusalText) {
    info.frequency = 0;
    info.bitrate = 0;

    std::array<std::uint8_t, HeaderWindow + HeaderRest> buffer;
    std::size_t have = readInto(source, 0, std::span(buffer).first(HeaderWindow));
    if (have == 0) return false;

    HeaderSearch found;
    if (const auto tagLength = id3v2TagLength(std::span(buffer).first(have))) {
        // A tag that fills the file, or claims more than it holds, leaves no audio to read.
        if (*tagLength >= size) return false;
        // The window starts after the tag; what the first read already holds of it stays.
        std::size_t kept = 0;
        if (*tagLength < have) {
            kept = have - static_cast<std::size_t>(*tagLength);
            std::memmove(buffer.data(), buffer.data() + *tagLength, kept);
        }
        const std::uint64_t next = *tagLength + kept;
        const std::uint64_t left = next < size ? size - next : 0;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(TaggedWindowBytes - kept, left));
        have = kept + readInto(source, next, std::span(buffer).subspan(kept, want));
        found = findFrameHeader(std::span(buffer).first(have), HeaderWindow, SyncRule::RealHeader);
    } else {
        found = findFrameHeader(std::span(buffer).first(have), HeaderWindow, SyncRule::FirstSyncByte);
        if (found.outcome == HeaderSearch::Outcome::NeedMore && have < size) {
            // The header goes on past the window: read just its missing bytes.
            const std::size_t missing = found.at + 1 + HeaderRest - have;
            have += readInto(source, have, std::span(buffer).subspan(have, missing));
            found = findFrameHeader(std::span(buffer).first(have), HeaderWindow, SyncRule::FirstSyncByte);
        }
    }
    if (found.outcome != HeaderSearch::Outcome::Found) return false;
    if (!decodeFrameHeader(buffer[found.at + 1], buffer[found.at + 2], info, refusalText)) return false;

    if (size >= Id3v1TagSize) {
        std::array<std::uint8_t, Id3v1TagSize> tail;
        if (readInto(source, size - Id3v1TagSize, tail) == Id3v1TagSize) decodeId3v1(tail, info);
    }
    return true;
}

}  // namespace tdv::library

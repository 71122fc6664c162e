/*
 * Decodes the tag and frame header of an MP3 from byte spans its callers have already read,
 * keeping no state between calls. The tag length tells where the audio begins, the header search
 * returns a candidate's offset, and the two bytes after that offset go to the frame decoder. The
 * closing ID3v1 tag is decoded on its own. Lengths are checked before bytes are used, so short
 * input ends in nullopt, NeedMore, None or an untouched info.
 */
#include "library/Mp3Decode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tdv::library {

namespace {

constexpr std::uint8_t SyncByte = 0xFF;
constexpr std::uint8_t FooterFlag = 0x10;
constexpr std::uint8_t FirstFooterVersion = 4;

bool syncBitsGoOn(std::uint8_t second) { return (second & 0xE0) == 0xE0; }
unsigned layerBits(std::uint8_t second) { return (second >> 1) & 0x3; }
unsigned bitrateIndex(std::uint8_t third) { return (third >> 4) & 0xF; }
unsigned rateIndex(std::uint8_t third) { return (third >> 2) & 0x3; }

// What the second byte alone tells: the sync bits go on, and (for a real header) a layer.
bool secondByteFits(std::uint8_t second, SyncRule rule) {
    // Layer bits of 0 pass under FirstSyncByte; decodeFrameHeader then accepts such a header with
    // both rates 0.
    return syncBitsGoOn(second) && (rule == SyncRule::FirstSyncByte || layerBits(second) != 0);
}

bool thirdByteFits(std::uint8_t third, SyncRule rule) {
    return rule == SyncRule::FirstSyncByte || (bitrateIndex(third) != 15 && rateIndex(third) != 3);
}

// A tag text: the field's bytes up to the first NUL.
std::string tagText(std::span<const std::uint8_t> field) {
    // A text that fills its field has no NUL; find then returns the end and all the field's bytes
    // are kept.
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return std::string(field.begin(), end);
}

}  // namespace

std::optional<std::uint64_t> id3v2TagLength(std::span<const std::uint8_t> head) {
    if (head.size() < Id3v2HeaderSize || std::memcmp(head.data(), "ID3", 3) != 0) return std::nullopt;
    const std::uint8_t major = head[3];
    const std::uint8_t revision = head[4];
    const std::uint8_t flags = head[5];
    if (major == 0xFF || revision == 0xFF) return std::nullopt;
    std::uint64_t body = 0;
    for (std::size_t i = 6; i < Id3v2HeaderSize; ++i) {
        if (head[i] & 0x80) return std::nullopt;  // not synchsafe: not an ID3v2 header
        // Seven bits per byte, highest first: 00 00 02 01 gives 2 * 128 + 1 = 257, so the tag
        // takes 267 bytes, or 277 with a footer. Four bytes make at most 28 bits, so body cannot
        // overflow.
        body = (body << 7) | head[i];
    }
    const bool footer = major >= FirstFooterVersion && (flags & FooterFlag);
    return Id3v2HeaderSize + body + (footer ? Id3v2HeaderSize : 0);
}

HeaderSearch findFrameHeader(std::span<const std::uint8_t> bytes, std::size_t window, SyncRule rule) {
    const std::size_t end = std::min(window, bytes.size());
    for (std::size_t at = 0; at < end; ++at) {
        if (bytes[at] != SyncByte) continue;
        if (at + 1 >= bytes.size()) return {HeaderSearch::Outcome::NeedMore, at};
        if (!secondByteFits(bytes[at + 1], rule)) {
            if (rule == SyncRule::FirstSyncByte) return {};  // only the first 0xFF counts
            continue;
        }
        if (at + 2 >= bytes.size()) return {HeaderSearch::Outcome::NeedMore, at};
        // After a misfit the search moves on by one byte only, because the second byte may itself
        // start the header: FF FF FB 90 fails at 0 on bit-rate index 15 and is found at 1.
        if (thirdByteFits(bytes[at + 2], rule)) return {HeaderSearch::Outcome::Found, at};
    }
    return {};
}

void writeRefusalText(const char* refusalText) {
    if (refusalText) std::fputs(refusalText, stderr);
}

bool decodeFrameHeader(std::uint8_t second, std::uint8_t third, Mp3Info& info) {
    const char* refusalText = nullptr;
    const bool accepted = decodeFrameHeader(second, third, info, refusalText);
    writeRefusalText(refusalText);
    return accepted;
}

bool decodeFrameHeader(std::uint8_t second, std::uint8_t third, Mp3Info& info, const char*& refusalText) {
    info.frequency = 0;
    info.bitrate = 0;
    if (layerBits(second) != 0x1) return true;  // not Layer III: accepted without rates
    MpegVersion version;
    switch ((second >> 3) & 0x3) {
        case 0x3: version = MpegVersion::Mpeg1; break;
        case 0x2: version = MpegVersion::Mpeg2; break;
        case 0x0: version = MpegVersion::Mpeg25; break;
        default:
            refusalText = "Error this version is reserved";
            return false;
    }
    if (rateIndex(third) == 3) {
        refusalText = "Error this frequency is Reserved";
        return false;
    }
    // Four bits select one of 16 rows, and rate index 3 was refused above, so both lookups stay in
    // range. Bytes FB 90 mean MPEG-1, row 9 and rate 0: 128 kbit/s at 44100 Hz.
    const BitrateRow& row = BitrateTable[bitrateIndex(third)];
    info.bitrate = version == MpegVersion::Mpeg1 ? row.mpeg1 : row.mpeg2;
    info.frequency = SampleRateTable[static_cast<std::size_t>(version)][rateIndex(third)];
    return true;
}

void decodeId3v1(std::span<const std::uint8_t> tail, Mp3Info& info) {
    if (tail.size() != Id3v1TagSize || std::memcmp(tail.data(), "TAG", 3) != 0) return;
    info.title = tagText(tail.subspan(3, 30));
    info.artist = tagText(tail.subspan(33, 30));
    info.album = tagText(tail.subspan(63, 30));
    info.year = tagText(tail.subspan(93, 4));
    info.comment = tagText(tail.subspan(97, 30));
    info.genre = tail[127];
}

}  // namespace tdv::library

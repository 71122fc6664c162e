#include "library/Mp3Info.h"

#include "platform/Files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tdv::library {

namespace {

constexpr std::size_t HeaderWindow = 2048;
constexpr std::size_t TagSize = 128;

// Counts what a read brought in; -1 (error) counts as nothing.
long long countedRead(platform::File& file, void* buffer, std::size_t length) {
    long long n = file.read(buffer, length);
    if (n > 0) mp3ReaderStats().bytesRead += static_cast<std::uint64_t>(n);
    return n;
}

// A tag text: the field's bytes up to the first NUL.
std::string tagText(const unsigned char* field, std::size_t length) {
    const auto* end = static_cast<const unsigned char*>(std::memchr(field, 0, length));
    std::size_t n = end ? static_cast<std::size_t>(end - field) : length;
    return std::string(reinterpret_cast<const char*>(field), n);
}

}  // namespace

Mp3ReaderStats& mp3ReaderStats() {
    static Mp3ReaderStats stats;
    return stats;
}

bool ReadMp3Info(const std::string& path, bool anySize, Mp3Info& info) {
    info.frequency = 0;
    info.bitrate = 0;

    platform::FileStatus status = platform::fileStatus(path);
    if (!status.exists || status.isDirectory) return false;
    if (!anySize && status.size < MinScanMp3Size) return false;

    platform::File file;
    if (!file.open(path, platform::File::Mode::Read)) return false;
    mp3ReaderStats().filesOpened++;

    unsigned char window[HeaderWindow];
    long long got = countedRead(file, window, sizeof window);
    if (got <= 0) return false;
    const auto* sync = static_cast<const unsigned char*>(std::memchr(window, 0xFF, static_cast<std::size_t>(got)));
    if (!sync) return false;  // only the first 2048 bytes are looked at

    std::size_t pos = static_cast<std::size_t>(sync - window) + 1;
    if (pos == static_cast<std::size_t>(got)) {
        // The 0xFF ended the window: the header goes on in the next one.
        got = countedRead(file, window, sizeof window);
        if (got <= 0) return false;
        pos = 0;
    }
    const unsigned char second = window[pos];
    if ((second & 0xE0) != 0xE0) return false;

    unsigned char third = 0;
    if (pos + 1 < static_cast<std::size_t>(got)) {
        third = window[pos + 1];
    } else if (countedRead(file, &third, 1) != 1) {
        return false;  // the file ends inside its frame header
    }

    unsigned char tag[TagSize];
    bool haveTag = false;
    if (status.size >= TagSize && file.seekFromEnd(TagSize))
        haveTag = countedRead(file, tag, TagSize) == static_cast<long long>(TagSize);
    file.close();

    const unsigned layer = (second >> 1) & 0x3;
    if (layer == 0x1) {  // Layer III
        const unsigned versionBits = (second >> 3) & 0x3;
        MpegVersion version;
        switch (versionBits) {
            case 0x3: version = MpegVersion::Mpeg1; break;
            case 0x2: version = MpegVersion::Mpeg2; break;
            case 0x0: version = MpegVersion::Mpeg25; break;
            default:
                std::fputs("Error this version is reserved", stderr);
                return false;
        }
        const BitrateRow& row = BitrateTable[(third >> 4) & 0xF];
        info.bitrate = version == MpegVersion::Mpeg1 ? row.mpeg1 : row.mpeg2;
        const unsigned rateIndex = (third >> 2) & 0x3;
        if (rateIndex == 3) {
            info.bitrate = 0;
            std::fputs("Error this frequency is Reserved", stderr);
            return false;
        }
        info.frequency = SampleRateTable[static_cast<std::size_t>(version)][rateIndex];
    }

    if (haveTag && tag[0] == 'T' && tag[1] == 'A' && tag[2] == 'G') {
        info.title = tagText(tag + 3, 30);
        info.artist = tagText(tag + 33, 30);
        info.album = tagText(tag + 63, 30);
        info.year = tagText(tag + 93, 4);
        info.comment = tagText(tag + 97, 30);
        info.genre = tag[127];
    }
    return true;
}

}  // namespace tdv::library

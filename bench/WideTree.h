#pragma once
// The wide library shape: a number of folders holding ten sparse MP3s each, every
// MP3 with a real frame header and an ID3v1 tag, one in five behind an ID3v2 tag.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace tdv::bench {

inline void writeSparse(const std::filesystem::path& path, const std::string& head, std::uint64_t size,
                        const std::string& tail) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // The audio between the two is a hole, so a large library costs little disk.
    (void)!::pwrite(fd, head.data(), head.size(), 0);
    (void)!::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size()));
    ::close(fd);
}

inline std::string wideId3v1(const std::string& title, const std::string& artist, const std::string& album,
                             unsigned char genre) {
    auto field = [](std::string s, std::size_t width) {
        s.resize(width, '\0');
        return s;
    };
    return "TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field("1999", 4) +
           field("wide tree", 30) + static_cast<char>(genre);
}

// An ID3v2.3 tag of `bodyBytes` (padding only) before the audio.
inline std::string wideId3v2(std::uint32_t bodyBytes) {
    std::string tag = "ID3";
    tag += '\x03';
    tag += '\x00';
    tag += '\x00';
    for (int shift = 21; shift >= 0; shift -= 7) tag += static_cast<char>((bodyBytes >> shift) & 0x7f);
    return tag + std::string(bodyBytes, '\0');
}

struct WideTreeStats {
    std::uint64_t folders = 0;
    std::uint64_t files = 0;
};

// `folders` folders of ten MP3s, in groups of a hundred under one parent each.
inline WideTreeStats generateWideTree(const std::filesystem::path& root, int folders) {
    WideTreeStats stats;
    for (int f = 0; f < folders; ++f) {
        const std::filesystem::path folder =
            root / ("Artist " + std::to_string(f / 100)) / ("Album " + std::to_string(f));
        std::filesystem::create_directories(folder);
        ++stats.folders;
        for (int t = 0; t < 10; ++t) {
            const int n = f * 10 + t;
            // MPEG-1 Layer III, 44100 Hz, bit rates 128 to 256 kbit/s
            std::string frame = "\xFF\xFB";
            frame += static_cast<char>((9 + n % 5) << 4);
            frame += '\x64';
            const std::string head = n % 5 == 0 ? wideId3v2(1000 + static_cast<std::uint32_t>(n % 7) * 300) + frame
                                                : frame;
            const std::uint64_t size = 3'000'000 + static_cast<std::uint64_t>(n % 97) * 90'000;
            writeSparse(folder / (std::to_string(t + 1) + " - Song " + std::to_string(n) + ".mp3"), head, size,
                        wideId3v1("Song " + std::to_string(n), "Artist " + std::to_string(f / 100),
                                  "Album " + std::to_string(f), static_cast<unsigned char>(n % 148)));
            ++stats.files;
        }
    }
    return stats;
}

}  // namespace tdv::bench

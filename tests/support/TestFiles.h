#pragma once
// Test files: sparse files with a head and a tail, MP3 frame headers, ID3v1 tags, mtimes.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace tdv::test {

// A file of `size` bytes: `head` at the start, `tail` at the very end, zeros (sparse) between.
inline void writeSparseFile(const std::string& path, const std::string& head, std::uint64_t size,
                            const std::string& tail = {}) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(head.data(), static_cast<std::streamsize>(head.size()));
    }
    std::filesystem::resize_file(path, size);
    if (!tail.empty()) {
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(size - tail.size()));
        out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    }
}

struct Id3v1 {
    std::string title, artist, album, year, comment;
    unsigned char genre = 0;
};

// The 128 tag bytes: "TAG", the fields NUL-padded to their widths, the genre byte.
inline std::string id3v1Bytes(const Id3v1& t) {
    auto field = [](const std::string& s, std::size_t width) {
        std::string f = s.substr(0, width);
        f.resize(width, '\0');
        return f;
    };
    std::string tag = "TAG" + field(t.title, 30) + field(t.artist, 30) + field(t.album, 30) + field(t.year, 4) +
                      field(t.comment, 30);
    tag += static_cast<char>(t.genre);
    return tag;
}

// Frame header bytes of an MPEG-1 Layer III frame at 128 kbit/s, 44100 Hz.
inline std::string mpeg1Layer3Header() { return std::string("\xFF\xFB\x90\x00", 4); }

// An MP3 of `size` bytes (sparse) with a valid frame header and an optional tag.
inline void writeMp3(const std::string& path, std::uint64_t size, const Id3v1* tag = nullptr) {
    writeSparseFile(path, mpeg1Layer3Header(), size, tag ? id3v1Bytes(*tag) : std::string());
}

// Bytes that differ from block to block, so a block written at the wrong offset shows.
inline std::string patterned(std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 13 + i / 241 + i / 65521) & 0xFF);
    return bytes;
}

// A whole MP3 file: `frames` MPEG-1 Layer III frames at 128 kbit/s, 44.1 kHz (417 bytes
// each, unpadded), then the tag when given. Each frame's main data starts with its number,
// so that no two frames are alike and bytes written at the wrong place show.
inline std::string mp3Frames(std::uint32_t frames, const Id3v1* tag = nullptr) {
    constexpr std::size_t FrameBytes = 417;
    const std::string header = mpeg1Layer3Header();
    std::string bytes;
    bytes.reserve(frames * FrameBytes + 128);
    for (std::uint32_t i = 0; i < frames; ++i) {
        bytes += header;
        for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((i >> shift) & 0xFF);
        for (std::size_t j = header.size() + 4; j < FrameBytes; ++j) bytes += static_cast<char>((i * 31 + j * 7) & 0xFF);
    }
    if (tag) bytes += id3v1Bytes(*tag);
    return bytes;
}

// Sets a folder's modification time to an exact second.
inline void setMtime(const std::string& path, std::int64_t seconds) {
    using namespace std::chrono;
    auto sys = system_clock::time_point(std::chrono::seconds(seconds));
    auto ft = std::filesystem::file_time_type::clock::from_sys(sys);
    std::filesystem::last_write_time(path, ft);
}

}  // namespace tdv::test

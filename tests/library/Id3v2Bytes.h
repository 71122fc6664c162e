#pragma once
// ID3v2 tags as taggers write them, for the reader's tests: text and picture frames in
// v2.3 (plain frame sizes) and v2.4 (synchsafe frame sizes), an optional footer.
#include <cstdint>
#include <initializer_list>
#include <string>

namespace tdv::test {

inline std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

inline std::string synchsafe(std::uint32_t n) {
    return bytes({static_cast<int>((n >> 21) & 0x7F), static_cast<int>((n >> 14) & 0x7F),
                  static_cast<int>((n >> 7) & 0x7F), static_cast<int>(n & 0x7F)});
}

inline std::string bigEndian(std::uint32_t n) {
    return bytes({static_cast<int>(n >> 24), static_cast<int>((n >> 16) & 0xFF), static_cast<int>((n >> 8) & 0xFF),
                  static_cast<int>(n & 0xFF)});
}

// Text encodings of ID3v2 text frames.
enum class Id3Text { Latin1 = 0, Utf16 = 1, Utf8 = 3 };

// One frame: its id, size (synchsafe from v2.4 on), no flags, the body.
inline std::string id3Frame(int major, const std::string& id, const std::string& body) {
    const auto size = static_cast<std::uint32_t>(body.size());
    return id + (major >= 4 ? synchsafe(size) : bigEndian(size)) + bytes({0, 0}) + body;
}

// A text frame; UTF-16 text starts with the byte-order mark FF FE and is given as
// ASCII here, each character followed by its zero byte.
inline std::string id3TextFrame(int major, const std::string& id, Id3Text encoding, const std::string& text) {
    std::string body(1, static_cast<char>(encoding));
    if (encoding == Id3Text::Utf16) {
        body += bytes({0xFF, 0xFE});
        for (char c : text) body += std::string{c, '\0'};
    } else {
        body += text;
    }
    return id3Frame(major, id, body);
}

// An attached picture: a JPEG of `size` bytes, starting FF D8 FF E0 as JPEGs do.
inline std::string id3PictureFrame(int major, std::size_t size) {
    std::string jpeg = bytes({0xFF, 0xD8, 0xFF, 0xE0});
    for (std::size_t i = jpeg.size(); i < size; ++i) jpeg += static_cast<char>(i * 7);
    return id3Frame(major, "APIC", std::string(1, '\0') + "image/jpeg" + std::string(1, '\0') + "\x03" +
                                       std::string(1, '\0') + jpeg);
}

// The whole tag: header, frames, `padding` zero bytes and, when asked (v2.4), the footer.
inline std::string id3v2Tag(int major, const std::string& frames, std::size_t padding = 0, bool footer = false) {
    const std::string body = frames + std::string(padding, '\0');
    const std::string size = synchsafe(static_cast<std::uint32_t>(body.size()));
    const int flags = footer ? 0x10 : 0x00;
    std::string tag = "ID3" + bytes({major, 0, flags}) + size + body;
    if (footer) tag += "3DI" + bytes({major, 0, flags}) + size;
    return tag;
}

}  // namespace tdv::test

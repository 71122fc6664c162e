#include "library/ShareCache.h"

#include <algorithm>
#include <cstring>

namespace tdv::library {

namespace {

// Low byte first whatever the machine's own byte order: 1 becomes 01 00.
void putU16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void putU32(std::string& out, std::uint32_t v) {
    const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                           static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
    out.append(bytes, 4);
}

// Negative values keep their bit pattern: -1 is written as four FF bytes, and Reader::i32 turns
// them back into -1.
void putI32(std::string& out, std::int32_t v) { putU32(out, static_cast<std::uint32_t>(v)); }

void putText(std::string& out, const std::string& text) {
    out += text;
    out.append("\r\n", 2);
}

// A text field's bytes in the file.
std::size_t textBytes(const std::string& text) { return text.size() + 2; }

// The file's size, so that it is built in one block.
std::size_t serializedBytes(const ShareCache& cache) {
    std::size_t n = 16 + 4;
    for (const auto& p : cache.paths) {
        n += textBytes(p->folder) + 4 + 4 + 4;
        for (const auto& m : p->mp3s)
            n += textBytes(m->fileName) + textBytes(m->title) + textBytes(m->artist) + textBytes(m->album) +
                 textBytes(m->comment) + textBytes(m->year) + 16;
        for (const auto& m : p->media) n += textBytes(m->fileName) + 1 + 4;
    }
    return n;
}

// Three 2-byte numbers and the 10 letters of the class name make 16 bytes.
std::string header() {
    std::string h;
    putU16(h, 0xFFFF);
    putU16(h, ShareCacheSchema);
    putU16(h, static_cast<std::uint16_t>(std::strlen(ShareCacheClassName)));
    h += ShareCacheClassName;
    return h;
}

// Reads the body; every read reports failure once the bytes run out.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool u32(std::uint32_t& v) {
        if (bytes_.size() - pos_ < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
        pos_ += 4;
        return true;
    }
    bool i32(std::int32_t& v) {
        std::uint32_t u;
        if (!u32(u)) return false;
        v = static_cast<std::int32_t>(u);
        return true;
    }
    bool byte(char& c) {
        if (pos_ >= bytes_.size()) return false;
        c = bytes_[pos_++];
        return true;
    }
    // Bytes up to a LF, or up to a CR whose following byte is dropped. At most 255
    // bytes: a longer line is cut there and its rest is read as the next field.
    bool text(std::string& out) {
        const std::string_view window = bytes_.substr(pos_, MaxCacheTextLength);
        const std::size_t end = lineEnd(window);
        if (end == std::string_view::npos) {
            if (window.size() < MaxCacheTextLength) return false;  // the bytes ran out inside the field
            out.assign(window);
            pos_ += window.size();
            // A field of exactly the limit still ends at its own line end.
            char c;
            if (pos_ < bytes_.size() && bytes_[pos_] == '\n') {
                ++pos_;
                asWritten_ = false;
            } else if (pos_ < bytes_.size() && bytes_[pos_] == '\r') {
                ++pos_;
                return endsLine() && byte(c);
            } else {
                asWritten_ = false;  // cut: its rest becomes the next field
            }
            return true;
        }
        out.assign(window.substr(0, end));
        pos_ += end + 1;
        if (window[end] == '\n') {
            asWritten_ = false;
            return true;
        }
        char dropped;
        return endsLine() && byte(dropped);
    }
    // True while every byte read so far is what writing the records read would give
    // again: each text ended by CR LF, nothing cut, nothing after the last record.
    bool readAsWritten() const { return asWritten_ && pos_ == bytes_.size(); }

private:
    // The first CR or LF in the window.
    static std::size_t lineEnd(std::string_view window) {
        const void* cr = std::memchr(window.data(), '\r', window.size());
        const std::size_t crAt = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - window.data()) : window.size();
        const void* lf = std::memchr(window.data(), '\n', crAt);
        if (lf) return static_cast<std::size_t>(static_cast<const char*>(lf) - window.data());
        return cr ? crAt : std::string_view::npos;
    }
    // After a CR: whether the byte it drops is the LF that writing puts there.
    bool endsLine() {
        if (pos_ >= bytes_.size() || bytes_[pos_] != '\n') asWritten_ = false;
        return true;
    }

    std::string_view bytes_;
    std::size_t pos_ = 0;
    bool asWritten_ = true;
};

bool readMp3(Reader& r, ShareCache::MP3& m) {
    // && runs left to right and stops at the first failure, so this chain is the field order of
    // the file.
    return r.text(m.fileName) && r.text(m.title) && r.text(m.artist) && r.text(m.album) && r.text(m.comment) &&
           r.text(m.year) && r.i32(m.frequency) && r.i32(m.bitrate) && r.i32(m.genre) && r.i32(m.fileSize);
}

bool readMedia(Reader& r, ShareCache::Media& m) {
    char kind;
    if (!r.text(m.fileName) || !r.byte(kind) || !r.i32(m.fileSize)) return false;
    if (kind != 'A' && kind != 'V' && kind != 'I') return false;  // not a record we wrote
    m.kind = static_cast<MediaKind>(kind);
    return true;
}

// One folder record; false when the body ends or breaks inside it.
bool readPath(Reader& r, ShareCache::Path& p) {
    std::uint32_t count;
    if (!r.text(p.folder) || !r.i32(p.folderTime) || !r.u32(count)) return false;
    p.mp3s.reserve(std::min<std::size_t>(count, 64));
    for (std::uint32_t i = 0; i < count; ++i) {
        auto m = std::make_unique<ShareCache::MP3>();
        if (!readMp3(r, *m)) return false;
        p.mp3s.push_back(std::move(m));
    }
    if (!r.u32(count)) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto m = std::make_unique<ShareCache::Media>();
        if (!readMedia(r, *m)) return false;
        p.media.push_back(std::move(m));
    }
    return true;
}

}  // namespace

bool storableCacheText(std::string_view text) {
    if (text.size() > MaxCacheTextLength) return false;
    // One pass: find_first_of would search the two line ends once per byte.
    for (char c : text)
        if (c == '\r' || c == '\n') return false;
    return true;
}

std::string ShareCache::serialize() const {
    std::string out;
    out.reserve(serializedBytes(*this));
    out += header();
    putU32(out, static_cast<std::uint32_t>(paths.size()));
    for (const auto& p : paths) {
        putText(out, p->folder);
        putI32(out, p->folderTime);
        putU32(out, static_cast<std::uint32_t>(p->mp3s.size()));
        for (const auto& m : p->mp3s) {
            putText(out, m->fileName);
            putText(out, m->title);
            putText(out, m->artist);
            putText(out, m->album);
            putText(out, m->comment);
            putText(out, m->year);
            putI32(out, m->frequency);
            putI32(out, m->bitrate);
            putI32(out, m->genre);
            putI32(out, m->fileSize);
        }
        putU32(out, static_cast<std::uint32_t>(p->media.size()));
        for (const auto& m : p->media) {
            putText(out, m->fileName);
            out += kindLetter(m->kind);
            putI32(out, m->fileSize);
        }
    }
    return out;
}

std::optional<ShareCache> ShareCache::deserialize(std::string_view bytes, bool* asWritten) {
    static const std::string expected = header();
    if (asWritten) *asWritten = false;
    if (bytes.size() < expected.size() || bytes.substr(0, expected.size()) != expected) return std::nullopt;
    ShareCache cache;
    Reader r(bytes.substr(expected.size()));
    std::uint32_t count;
    if (!r.u32(count)) return cache;
    // Only as many as the bytes could hold, whatever the count says.
    cache.paths.reserve(std::min<std::size_t>(count, bytes.size() / 14));
    for (std::uint32_t i = 0; i < count; ++i) {
        auto p = std::make_unique<Path>();
        if (!readPath(r, *p)) return cache;
        cache.paths.push_back(std::move(p));
    }
    if (asWritten) *asWritten = r.readAsWritten();
    return cache;
}

}  // namespace tdv::library

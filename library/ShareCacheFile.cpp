/*
 * Turns a ShareCache into the bytes of its file and back. The layout is a fixed header, a folder
 * count, then each folder with its MP3 list and its media list, each list led by its own count.
 * Nothing in the body names a field, so the read functions must take fields in exactly the order
 * and width in which serialize puts them. A failed read returns false up through readPath, and a
 * folder joins the result only once it is complete.
 */
#include "library/ShareCache.h"

#include <cstring>

namespace tdv::library {

namespace {

// Low byte first whatever the machine's own byte order: 1 becomes 01 00.
void putU16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Negative values keep their bit pattern: -1 is written as four FF bytes, and Reader::i32 turns
// them back into -1.
void putI32(std::string& out, std::int32_t v) { putU32(out, static_cast<std::uint32_t>(v)); }

// Neither length nor escapes are written, so a text that fails storableCacheText would shift every
// field after it.
void putText(std::string& out, const std::string& text) {
    out += text;
    out += "\r\n";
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
        // The step through unsigned char keeps a byte of 0x80 or more from being sign-extended
        // over the higher bytes.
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
        const std::size_t end = window.find_first_of("\r\n");
        if (end == std::string_view::npos) {
            if (window.size() < MaxCacheTextLength) return false;  // the bytes ran out inside the field
            out.assign(window);
            pos_ += window.size();
            // A field of exactly the limit still ends at its own line end.
            char c;
            // A 255-byte text leaves its CR LF just outside the window. If it were not skipped
            // here, the next field would be read as empty.
            if (pos_ < bytes_.size() && bytes_[pos_] == '\n') {
                ++pos_;
            } else if (pos_ < bytes_.size() && bytes_[pos_] == '\r') {
                ++pos_;
                return byte(c);
            }
            return true;
        }
        out.assign(window.substr(0, end));
        // For "abc" with CR LF, end is 3: this moves past the CR, and byte() below drops the LF. A
        // CR as the very last byte makes the read fail.
        pos_ += end + 1;
        char dropped;
        return window[end] == '\n' || byte(dropped);
    }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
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
    // The count is not used to reserve memory: a damaged, huge count just runs until the bytes
    // end, and the folder is rejected.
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
    // A text such as "a", LF, "b" would be read back as two fields.
    return text.size() <= MaxCacheTextLength && text.find_first_of("\r\n") == std::string_view::npos;
}

std::string ShareCache::serialize() const {
    std::string out = header();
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

std::optional<ShareCache> ShareCache::deserialize(std::string_view bytes) {
    static const std::string expected = header();
    // The schema number is part of the comparison, so a file with another schema is refused as a
    // whole.
    if (bytes.size() < expected.size() || bytes.substr(0, expected.size()) != expected) return std::nullopt;
    ShareCache cache;
    Reader r(bytes.substr(expected.size()));
    std::uint32_t count;
    // A header with nothing usable after it is still our file and gives an empty library, not
    // nullopt.
    if (!r.u32(count)) return cache;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto p = std::make_unique<Path>();
        // With no marker between records, reading cannot resume after a broken one. If the seventh
        // of ten folders is damaged, the first six are returned.
        if (!readPath(r, *p)) break;
        cache.paths.push_back(std::move(p));
    }
    return cache;
}

}  // namespace tdv::library

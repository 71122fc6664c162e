/*
 * Keeps a key's names and values as escaped text on disk and as a map in memory. open reads and
 * decodes the whole file into the map, and get answers from there. set and setAll change a copy,
 * write all of it out and adopt it only once the write has succeeded. Decoding is all or nothing:
 * one malformed line makes open fail, so a damaged key is not loaded with some values missing and
 * then written back that way.
 */
#include "platform/RegistryStore.h"

#include "platform/Files.h"

#include <sstream>

namespace tdv::platform {

namespace {

// Begins with '#', so the decoder skips it like any comment; a file without it still loads.
constexpr const char* HeaderLine = "# Tolvane registry key";
constexpr std::uint64_t MaxKeyFileBytes = 4 * 1024 * 1024;

bool printable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

// The name "a=b" becomes "a%3Db", while the same text as a value stays as it is. A newline becomes
// %0A, which keeps each pair on one line.
void appendEscaped(std::string& out, const std::string& text, bool isName) {
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        // '=' and '#' only need escaping in names: the first '=' ends the name and a
        // leading '#' would read as a comment.
        const bool special = c == '%' || c == '\\' || (isName && (c == '=' || c == '#'));
        if (printable(c) && !special) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> unescape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The encoder writes no raw byte outside printable ASCII, so one found here, such as the
        // '\r' of a CRLF line ending, rejects the text.
        if (!printable(c)) return std::nullopt;
        if (c != '%') {
            out.push_back(static_cast<char>(c));
            continue;
        }
        // Both digits must follow: in "a%4" the '%' is at index 1 and 1 + 2 reaches the size 3, so
        // decoding fails.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

// The limit counts bytes before escaping, so a value of 511 bytes can take up to 1533 characters
// in the file.
std::string cut(const std::string& value) {
    return value.size() > RegistryKey::MaxValueLength ? value.substr(0, RegistryKey::MaxValueLength) : value;
}

// "Software\\Tolvane\\Dovrel" -> "Software/Tolvane/Dovrel"; empty, "." and ".." parts dropped.
std::string keyRelativePath(const std::string& keyPath) {
    // Dropping ".." keeps the file below the root: "..\\A//B" gives "A/B".
    std::string result;
    std::string part;
    auto flush = [&] {
        if (!part.empty() && part != "." && part != "..") {
            if (!result.empty()) result.push_back('/');
            result += part;
        }
        part.clear();
    };
    for (char c : keyPath) {
        if (c == '\\' || c == '/')
            flush();
        else
            part.push_back(c);
    }
    // The last part has no separator after it to trigger this.
    flush();
    return result;
}

}  // namespace

std::string encodeRegistryFile(const std::map<std::string, std::string>& values) {
    std::string out = HeaderLine;
    out.push_back('\n');
    for (const auto& [name, value] : values) {  // std::map keeps names sorted
        appendEscaped(out, name, true);
        out.push_back('=');
        appendEscaped(out, cut(value), false);
        out.push_back('\n');
    }
    return out;
}

std::optional<std::map<std::string, std::string>> decodeRegistryFile(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos || eq == 0) return std::nullopt;
        auto name = unescape(line.substr(0, eq));
        auto value = unescape(line.substr(eq + 1));
        if (!name || !value || name->empty()) return std::nullopt;
        // Names are compared after unescaping, so "%41=1" and "A=2" are the same name and the file
        // is refused.
        if (!values.emplace(std::move(*name), cut(*value)).second) return std::nullopt;  // twice
    }
    return values;
}

RegistryKey::RegistryKey(std::string root, std::string keyPath)
    : file_(joinPath(root, keyRelativePath(keyPath) + ".reg")) {}

bool RegistryKey::exists() const {
    const FileStatus st = fileStatus(file_);
    return st.exists && !st.isDirectory;
}

bool RegistryKey::create() {
    // An existing key is left alone, so its values survive a repeated create.
    if (exists()) return true;
    const std::string folder = parentFolder(file_);
    if (!folder.empty() && !makeDirectories(folder)) return false;  // empty: the current folder
    return writeFileAtomic(file_, encodeRegistryFile({})) && exists();
}

bool RegistryKey::open() {
    // A failed open thus leaves the key closed and empty, not holding the values of an earlier
    // load.
    close();
    if (!exists()) return false;
    // Asking for one byte over the limit lets the size check tell a file of exactly 4 MiB from a
    // longer one.
    auto text = readFile(file_, MaxKeyFileBytes + 1);
    if (!text || text->size() > MaxKeyFileBytes) return false;
    auto values = decodeRegistryFile(*text);
    if (!values) return false;
    values_ = std::move(*values);
    open_ = true;
    return true;
}

void RegistryKey::close() {
    open_ = false;
    values_.clear();
}

std::optional<std::string> RegistryKey::get(const std::string& name) const {
    if (!open_) return std::nullopt;
    const auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

bool RegistryKey::set(const std::string& name, const std::string& value) {
    return setAll({{name, value}});
}

bool RegistryKey::setAll(const std::map<std::string, std::string>& values) {
    if (!open_) return false;
    std::map<std::string, std::string> next = values_;
    for (const auto& [name, value] : values) {
        if (name.empty()) return false;
        // Cut here as well as in the encoder, so that get returns what a later open would load.
        next[name] = cut(value);
    }
    if (!writeOut(next)) return false;
    values_ = std::move(next);
    return true;
}

bool RegistryKey::writeOut(const std::map<std::string, std::string>& values) {
    return writeFileAtomic(file_, encodeRegistryFile(values));
}

}  // namespace tdv::platform

/*
 * Splits form and query texts into a map of names and values, and converts the escapes used in
 * them. parseRaw() and parseEncoded() share parseWith() and differ only in the decoder it applies.
 * Values from parseRaw() stay encoded, so a caller that needs them plain applies percentDecode()
 * and then undoFormSafe() or undoFormSafePath() itself. escapeLineText() goes the other way, for
 * output.
 */
#include "refservice/Form.h"

#include <cstdio>

namespace tdv::refservice {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "a=1&b&a=2" gives a = "1" and b = "". Decoding follows the split, so an encoded "&" or "=" stays
// part of its value.
template <typename Decode>
void parseWith(const std::string& text, Decode decode, std::map<std::string, std::string>& out) {
    std::size_t pos = 0;
    // `pos` may equal the size after a trailing "&"; the empty piece found there is skipped.
    while (pos <= text.size()) {
        std::size_t amp = text.find('&', pos);
        std::size_t end = amp == std::string::npos ? text.size() : amp;
        std::string pair = text.substr(pos, end - pos);
        if (!pair.empty()) {
            std::size_t eq = pair.find('=');
            std::string name = decode(eq == std::string::npos ? pair : pair.substr(0, eq));
            std::string value = eq == std::string::npos ? std::string() : decode(pair.substr(eq + 1));
            out.emplace(std::move(name), std::move(value));  // the first of a repeated name wins
        }
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
}

// The FormSafe substitution backwards; a folder path keeps its "/" (see Form.h).
std::string undoSafeCharacters(const std::string& text, bool slashIsPercent) {
    std::string out = text;
    // Each character is replaced once, so a "%" or "&" produced here is not converted again.
    for (char& c : out) {
        switch (c) {
            case '<': c = '&'; break;
            case '>': c = '\''; break;
            case '*': c = ' '; break;
            case '/':
                if (slashIsPercent) c = '%';
                break;
            default: break;
        }
    }
    return out;
}

}  // namespace

Form Form::parseRaw(const std::string& text) {
    Form f;
    parseWith(text, [](const std::string& s) { return s; }, f.values_);
    return f;
}

Form Form::parseEncoded(const std::string& text) {
    Form f;
    parseWith(text, [](const std::string& s) { return percentDecode(s, true); }, f.values_);
    return f;
}

std::optional<std::string> Form::get(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::string percentDecode(const std::string& text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Both digits must lie inside the text. "%41" gives 4 * 16 + 1 = 65, "A". The result is
        // not scanned again, so "%2541" gives "%41".
        if (c == '%' && i + 2 < text.size()) {
            int hi = hexDigit(text[i + 1]);
            int lo = hexDigit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += (plusIsSpace && c == '+') ? ' ' : c;
    }
    return out;
}

std::string undoFormSafe(const std::string& text) { return undoSafeCharacters(text, true); }

std::string undoFormSafePath(const std::string& text) { return undoSafeCharacters(text, false); }

std::string escapeLineText(const std::string& text, const std::string& extra) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // "%" is always escaped, or text already holding "%0A" could not be told from an escaped
        // line feed.
        if (c == '%' || c == '\r' || c == '\n' || extra.find(c) != std::string::npos) {
            char buf[4];
            // The unsigned cast keeps bytes of 0x80 and above to two digits, so "%", the digits
            // and the closing null fit the four bytes.
            std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

std::string queryOfTarget(const std::string& target) {
    std::size_t q = target.find('?');
    // Later question marks stay in the query: "/p?a=1?b" gives "a=1?b".
    return q == std::string::npos ? std::string() : target.substr(q + 1);
}

}  // namespace tdv::refservice

/*
 * Writes and reads the fields of one stored line. On reading, storedFields cuts the line at its
 * tabs first and the text fields are unescaped afterwards, since an escaped tab must not count as
 * a separator. Malformed input gives nullopt rather than a partial value.
 */
#include "transfer/records/StoredFields.h"

#include <charconv>

namespace tdv::transfer {

namespace {

bool needsEscape(char c) { return c == '%' || c == '\t' || c == '\r' || c == '\n'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

void appendEscaped(std::string& out, const std::string& text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    for (const char c : text) {
        if (!needsEscape(c)) {
            out += c;
            continue;
        }
        // A tab, byte 0x09, becomes %09, and '%' itself becomes %25, so that unescaped can tell it
        // from the start of an escape.
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += Hex[byte >> 4];
        out += Hex[byte & 0xF];
    }
}

std::optional<std::string> unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both hex digits must be there: "%4" fails since 0 + 2 reaches its size of 2, while "%41"
        // passes.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::optional<std::string> unescapedWithin(std::string_view text, std::size_t maxLength) {
    if (text.size() > maxLength * 3) return std::nullopt;  // no escape is longer than 3
    auto value = unescaped(text);
    // The test on the raw text only limits the work. With maxLength 255, 300 plain letters pass it
    // (765 allowed) and are refused here.
    if (!value || value->size() > maxLength) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> storedNumber(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so "12a" leaves end short of the
    // text's end; a number above 64 bits sets error.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<std::vector<std::string_view>> storedFields(std::string_view line, std::size_t maxFields) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find(StoredFieldSeparator, start);
        // The fields are views into the caller's line, which must outlive them. An empty line
        // gives one empty field.
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
        // A tab was just found, so another field must follow: with maxFields 2, "a" and "b" pass,
        // but a tab after "b" fails.
        if (fields.size() >= maxFields) return std::nullopt;
    }
    return fields;
}

}  // namespace tdv::transfer

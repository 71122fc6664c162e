#pragma once
// The line format of the small lists kept in the program folder: one record per line,
// fields separated by tabs, '%', tab, CR and LF inside a text written as %XX.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tdv::transfer {

inline constexpr char StoredFieldSeparator = '\t';
// What a text field holds at most: a path, or a name or text that came from outside.
inline constexpr std::size_t MaxStoredPathLength = 4096;
inline constexpr std::size_t MaxStoredTextLength = 255;

void appendEscaped(std::string& out, const std::string& text);
// nullopt when an escape is cut short or not hex.
std::optional<std::string> unescaped(std::string_view text);
// As unescaped, and nullopt too when the text is longer than maxLength bytes.
std::optional<std::string> unescapedWithin(std::string_view text, std::size_t maxLength);
// One line of fields, the separator before each but the first.
class StoredLine {
public:
    StoredLine& text(const std::string& value) {  // escaped
        separate();
        appendEscaped(line_, value);
        return *this;
    }
    StoredLine& raw(std::string_view value) {  // a number or a letter, as it stands
        separate();
        line_ += value;
        return *this;
    }
    StoredLine& number(std::uint64_t value) { return raw(std::to_string(value)); }
    void appendTo(std::string& out) const {
        out += line_;
        out += '\n';
    }

private:
    void separate() {
        if (started_) line_ += StoredFieldSeparator;
        started_ = true;
    }
    std::string line_;
    bool started_ = false;
};

// Decimal digits only, within 64 bits.
std::optional<std::uint64_t> storedNumber(std::string_view text);
// The line's fields; nullopt when it has more than maxFields.
std::optional<std::vector<std::string_view>> storedFields(std::string_view line, std::size_t maxFields);

}  // namespace tdv::transfer

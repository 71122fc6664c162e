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

void appendEscaped(std::string& out, const std::string& text);
// nullopt when an escape is cut short or not hex.
std::optional<std::string> unescaped(std::string_view text);
// Decimal digits only, within 64 bits.
std::optional<std::uint64_t> storedNumber(std::string_view text);
// The line's fields; nullopt when it has more than maxFields.
std::optional<std::vector<std::string_view>> storedFields(std::string_view line, std::size_t maxFields);

}  // namespace tdv::transfer

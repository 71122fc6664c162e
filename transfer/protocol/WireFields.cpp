#include "transfer/protocol/WireFields.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tdv::transfer {

std::optional<std::string> encodeField(int value, std::size_t width) {
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%d", value);
    if (n < 0 || static_cast<std::size_t>(n) > width) return std::nullopt;
    std::string field(width, '\0');
    std::memcpy(field.data(), digits, static_cast<std::size_t>(n));
    return field;
}

int decodeField(const char* bytes, std::size_t width) {
    // The field is terminated here, so a field without a NUL is read to its last byte.
    const char* end = std::find(bytes, bytes + width, '\0');
    return static_cast<int>(decimalValue(std::string_view(bytes, static_cast<std::size_t>(end - bytes))));
}

std::int64_t decimalValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::int64_t value = 0;
    constexpr std::int64_t Limit = INT64_MAX / 10 - 9;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value > Limit) break;  // longer than any size a peer can mean; stays large
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

bool isOk(const char* bytes) { return bytes[0] == 'O' && bytes[1] == 'k' && bytes[2] == '\0'; }

}  // namespace tdv::transfer

/*
 * Reads a sign and a magnitude in one shared scanner, then clamps them to the range of the type
 * asked for.
 */
#include "napster/TextNumbers.h"

#include <limits>

namespace tdv::napster {

namespace {

struct Digits {
    bool negative = false;
    std::uint64_t magnitude = 0;  // saturates well above every 32-bit limit
};

Digits readDigits(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    Digits d;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) d.negative = text[i++] == '-';
    // Below the cap, one more digit gives at most about 1.1e13, which fits in 64 bits; from then
    // on each digit sets the cap again, so a long number cannot wrap to a small one.
    constexpr std::uint64_t Cap = 1ULL << 40;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        d.magnitude = d.magnitude >= Cap ? Cap : d.magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0');
    return d;
}

}  // namespace

int textToInt(std::string_view text) {
    const Digits d = readDigits(text);
    constexpr auto Max = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    // For "-2147483648" the magnitude exceeds Max by one, and min() is its exact value; casting it
    // to int before negating would not fit.
    if (d.negative) return d.magnitude > Max ? std::numeric_limits<int>::min() : -static_cast<int>(d.magnitude);
    return d.magnitude > Max ? std::numeric_limits<int>::max() : static_cast<int>(d.magnitude);
}

std::uint32_t textToUnsigned32(std::string_view text) {
    const Digits d = readDigits(text);
    if (d.negative) return 0;
    constexpr auto Max = static_cast<std::uint64_t>(std::numeric_limits<std::uint32_t>::max());
    return static_cast<std::uint32_t>(d.magnitude > Max ? Max : d.magnitude);
}

}  // namespace tdv::napster

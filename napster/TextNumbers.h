#pragma once
// Numbers in texts from tickets and Napster servers, read the way text-to-integer
// conversion reads them: leading blanks, an optional sign, the digits that follow;
// anything else ends the number, no digits give 0. Values out of range are clamped.
#include <cstdint>
#include <string_view>

namespace tdv::napster {

int textToInt(std::string_view text);
std::uint32_t textToUnsigned32(std::string_view text);  // a sign gives 0 for "-", is skipped for "+"

}  // namespace tdv::napster

#pragma once
// The fixed-width fields of the peer protocol and the port probe: ASCII decimal as "%d"
// writes it, the digits first, NUL bytes after them when the value is shorter than the
// field. A value as wide as its field carries no NUL at all.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tdv::transfer {

inline constexpr std::size_t CodeFieldWidth = 3;
inline constexpr std::size_t LengthFieldWidth = 5;
inline constexpr std::size_t ProbeFieldWidth = 5;
inline constexpr int MaxStringLength = 99999;  // what a length field can carry

// The acknowledgement: "O", "k" and a NUL.
inline constexpr std::string_view OkBytes{"Ok\0", 3};

// Exactly `width` bytes; nullopt when "%d" of the value needs more than that.
std::optional<std::string> encodeField(int value, std::size_t width);
// The value of a received field of exactly `width` bytes, read the way decimal text is
// read: leading blanks, a sign, then digits up to the first NUL or other byte.
int decodeField(const char* bytes, std::size_t width);
// Decimal text as peers and tickets write numbers, by the same rules; 0 when no digit leads.
std::int64_t decimalValue(std::string_view text);

// True when three received bytes, read as NUL-terminated text, are "Ok".
bool isOk(const char* bytes);

}  // namespace tdv::transfer

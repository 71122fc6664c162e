#pragma once
// The relayed push requests at the end of a heartbeat reply: entries one after another
// with nothing between them, each a decimal length L, a "?", then L decimal byte values,
// each followed by "," (the last one too). The L bytes, each value taken modulo 256, are
// a transfer description scrambled with the tickets' key.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tdv::transfer {

inline constexpr std::size_t MaxPushRequestBytes = 255;

// The unscrambled descriptions of the first `count` entries, in order; a NUL ends a
// description. An entry longer than MaxPushRequestBytes, or with a value that is not
// decimal digits, is passed over and the next one read. Reading stops at a length that
// is not decimal digits followed by "?", and where the text ends inside an entry.
std::vector<std::string> readPushRequests(int count, std::string_view records);

}  // namespace tdv::transfer

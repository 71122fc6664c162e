#pragma once
// The word a Napster download is searched for again when its user has gone: the first run
// of letters in its file name.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tdv::napster {

inline constexpr std::size_t SearchWordCopyLength = 79;  // the name is looked at up to here
inline constexpr std::size_t SearchWordLetterSpan = 70;  // the run must start before this
inline constexpr std::size_t MinSearchWordLength = 3;

// Nothing when the first run of (ASCII) letters starts at or after SearchWordLetterSpan,
// reaches the last character of the copy (it may go on beyond it), or is shorter than
// MinSearchWordLength: a later, longer run is not looked for.
std::optional<std::string> searchWordOf(std::string_view fileName);

}  // namespace tdv::napster

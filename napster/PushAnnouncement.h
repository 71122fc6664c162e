#pragma once
// What a pushing user says after "SEND": its nick, a space, the file name in double
// quotes, a space and the file size in decimal. Nothing follows it: the user then waits
// for the resume offset, so the announcement has no terminator of its own.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tdv::napster {

inline constexpr std::size_t MaxPushAnnouncement = 500;

struct PushAnnouncement {
    std::string text;  // up to and including the last double quote
    std::int64_t size = 0;
};

// True when the text ends in its size field: the last double quote, a space, then only
// digits (at least one) up to the end. More digits may still be on their way.
bool endsInSizeField(std::string_view text);

// Nothing without a double quote. The size is the number that starts two characters
// after the last double quote (0 when there is none).
std::optional<PushAnnouncement> parsePushAnnouncement(std::string_view text);

}  // namespace tdv::napster

/*
 * Checks whether a push announcement has reached its size field, and splits it into the quoted
 * text and the size.
 */
#include "napster/PushAnnouncement.h"

#include "napster/TextNumbers.h"

namespace tdv::napster {

bool endsInSizeField(std::string_view text) {
    const std::size_t quote = text.rfind('"');
    if (quote == std::string_view::npos || quote + 2 >= text.size() || text[quote + 1] != ' ') return false;
    for (std::size_t i = quote + 2; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

std::optional<PushAnnouncement> parsePushAnnouncement(std::string_view text) {
    // The last quote counts, so quotes inside the name do no harm: bob "a.mp3" 123 gives the text
    // bob "a.mp3" and the size 123.
    const std::size_t quote = text.rfind('"');
    if (quote == std::string_view::npos) return std::nullopt;
    PushAnnouncement a;
    a.text = std::string(text.substr(0, quote + 1));
    if (quote + 2 < text.size()) a.size = textToInt(text.substr(quote + 2));
    return a;
}

}  // namespace tdv::napster

/*
 * Finds the first run of ASCII letters in a file name and returns it, or nothing when the run
 * breaks one of the limits.
 */
#include "napster/SearchWord.h"

namespace tdv::napster {

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::optional<std::string> searchWordOf(std::string_view fileName) {
    const std::string_view copy = fileName.substr(0, SearchWordCopyLength);
    std::size_t start = 0;
    while (start < copy.size() && start < SearchWordLetterSpan && !isLetter(copy[start])) ++start;
    if (start >= copy.size() || start >= SearchWordLetterSpan) return std::nullopt;
    std::size_t end = start;
    while (end < copy.size() && isLetter(copy[end])) ++end;
    // "01 - Blue Sky.mp3" has start 5 and end 9, giving "Blue"; "My Song.mp3" gives nothing, as
    // "My" is too short.
    if (end >= SearchWordCopyLength || end - start < MinSearchWordLength) return std::nullopt;
    return std::string(copy.substr(start, end - start));
}

}  // namespace tdv::napster

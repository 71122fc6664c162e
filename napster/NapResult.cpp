/*
 * Reads one search result out of a server message and decides whether it is the file a download
 * wants. The quoted name is cut out first, then the tokens after it are walked space by space.
 * Matching goes by checksum and size, and by base name as well when the checksum is blank. The
 * functions share no state.
 */
#include "napster/NapResult.h"

#include "napster/TextNumbers.h"

#include <array>

namespace tdv::napster {

std::optional<NapResult> parseSearchResult(const std::string& payload) {
    // The first byte is the opening quote; the byte after the closing one is a space.
    const std::size_t close = payload.find('"', 1);
    if (payload.empty() || close == std::string::npos || close + 1 >= payload.size()) return std::nullopt;
    NapResult r;
    r.fileName = payload.substr(1, close - 1);
    std::array<std::string, 7> tokens;  // md5 size bitrate frequency length nick ip
    // Skips the closing quote and its space: in "a" m the closing quote is at 2, so the checksum
    // starts at 4.
    std::size_t pos = close + 2;
    for (std::string& token : tokens) {
        const std::size_t space = payload.find(' ', pos);
        if (space == std::string::npos) return std::nullopt;
        token = payload.substr(pos, space - pos);
        pos = space + 1;
    }
    r.md5 = tokens[0];
    r.size = textToInt(tokens[1]);
    r.bitrate = textToInt(tokens[2]);
    r.frequency = textToInt(tokens[3]);
    r.length = textToInt(tokens[4]);
    r.nick = tokens[5];
    r.ip = textToUnsigned32(tokens[6]);
    r.linkSpeed = static_cast<std::uint16_t>(textToInt(std::string_view(payload).substr(pos)));
    return r;
}

std::string resultBaseName(const std::string& fileName) {
    const std::size_t slash = fileName.rfind('\\');
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

bool isBlankMd5(const std::string& md5) {
    // An empty checksum is not blank, so matchesWanted does not compare names for it.
    return !md5.empty() && md5.find_first_not_of('0') == std::string::npos;
}

bool matchesWanted(const NapResult& result, const ResultWanted& wanted) {
    if (result.md5 != wanted.md5 || result.size != wanted.size) return false;
    return !isBlankMd5(wanted.md5) || resultBaseName(result.fileName) == resultBaseName(wanted.fileName);
}

}  // namespace tdv::napster

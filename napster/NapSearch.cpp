/*
 * Turns a search ticket into a NapSearch and a NapSearch into the query text for the Napster
 * server. Parsing takes the quoted term, the three comparison characters and the "?"-ended fields
 * in that order, then builds the query once as a trial. A search that parses therefore also has a
 * query text that fits.
 */
#include "napster/NapSearch.h"

#include "napster/TextNumbers.h"
#include "service/http/RequestBytes.h"

#include <array>

namespace tdv::napster {

std::optional<NapSearch> parseSearchTicket(const std::string& ticket) {
    const std::size_t open = ticket.find('"');
    if (open == std::string::npos) return std::nullopt;
    const std::size_t close = ticket.find('"', open + 1);
    if (close == std::string::npos || ticket.size() - (close + 1) < 3) return std::nullopt;

    NapSearch s;
    s.term = ticket.substr(open + 1, close - open - 1);
    s.comparisons = ticket.substr(close + 1, 3);
    std::array<std::string, 6> fields;
    // The length check above guarantees three characters after the quote, so this position is at
    // most the ticket's size and substr cannot throw.
    std::size_t pos = close + 4;
    for (std::string& field : fields) {
        const std::size_t mark = ticket.find('?', pos);
        if (mark == std::string::npos) return std::nullopt;
        field = ticket.substr(pos, mark - pos);
        pos = mark + 1;
    }
    s.frequency = textToInt(fields[0]);
    s.bitrate = textToInt(fields[1]);
    s.lineSpeed = textToInt(fields[2]);
    s.maxResults = textToInt(fields[3]);
    s.queryId = fields[4];
    s.forceNew = textToInt(fields[5]) != 1;
    // The id goes into the results form as it is: bytes that end a value or a field there
    // would let a ticket add fields of its own to the post.
    if (!service::carriedAsIs(s.queryId, service::RequestPlace::FormValue) || !buildQueryText(s)) return std::nullopt;
    return s;
}

const char* comparisonText(char comparison) {
    switch (comparison) {
        case '<': return " AT LEAST ";
        case '>': return " AT BEST ";
        default: return " EQUAL TO ";
    }
}

// Conditions are appended in a fixed order, and unset ones are left out. With "<<<", line speed 3,
// bitrate 128 and frequency -1, the text ends in LINESPEED AT LEAST 3 BITRATE AT LEAST "128".
std::optional<std::string> buildQueryText(const NapSearch& search) {
    const auto compare = [&](std::size_t i) { return comparisonText(i < search.comparisons.size() ? search.comparisons[i] : '='); };
    std::string q = "FILENAME CONTAINS \"" + search.term + "\" MAX_RESULTS " + std::to_string(search.maxResults);
    // Zero is a real condition for line speed, while a bitrate or frequency of zero means none.
    if (search.lineSpeed >= 0) q += std::string(" LINESPEED") + compare(0) + std::to_string(search.lineSpeed);
    if (search.bitrate > 0) q += std::string(" BITRATE") + compare(1) + "\"" + std::to_string(search.bitrate) + "\"";
    if (search.frequency > 0) q += std::string(" FREQ") + compare(2) + "\"" + std::to_string(search.frequency) + "\"";
    if (q.size() >= QueryBufferSize) return std::nullopt;
    return q;
}

}  // namespace tdv::napster

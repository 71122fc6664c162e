#pragma once
// One search the service asked for, from its "SearchOtherServers" ticket, and the query
// text the Napster server is sent for it.
#include <optional>
#include <string>

namespace tdv::napster {

struct NapSearch {
    std::string term;
    std::string queryId;
    std::string comparisons = "<<<";  // line speed, bitrate, frequency
    int frequency = -1;               // 0 or less: no condition
    int bitrate = -1;                 // 0 or less: no condition
    int lineSpeed = -1;               // negative: no condition
    int maxResults = 500;
    bool forceNew = false;            // search on a newly chosen server
};

inline constexpr const char* SearchTicketKeyword = "SearchOtherServers";
inline constexpr std::size_t QueryBufferSize = 1024;  // the query text is at most one byte less

// The term between the first two double quotes, the three comparison characters right
// after the closing one, then six fields each ended by "?": frequency, bitrate, line
// speed, most results, query id, connection flag (1: the current connection). Nothing
// when a quote, a comparison character or a "?" is missing, when the query id could not
// stand in a form body, or when the query text would not fit its buffer.
std::optional<NapSearch> parseSearchTicket(const std::string& ticket);

// " AT LEAST " for '<', " AT BEST " for '>', " EQUAL TO " for anything else.
const char* comparisonText(char comparison);

// The type-200 payload; nothing when it would not fit QueryBufferSize.
std::optional<std::string> buildQueryText(const NapSearch& search);

}  // namespace tdv::napster

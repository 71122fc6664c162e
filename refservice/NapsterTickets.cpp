/*
 * Writes the search and download tickets as text, and turns the search form's query into the
 * SiteSearch that the first ticket is made from. siteSearchFromQuery does the checking: it returns
 * either a search with every field in range or an error text. searchTicket joins what it is given
 * without checks, so a SiteSearch built another way must keep the same rules.
 */
#include "refservice/NapsterTickets.h"

#include "core/Scrambler.h"
#include "refservice/Form.h"

namespace tdv::refservice {

// The flag is the reverse of newServer. Term abc with the other defaults and query id 7 gives
// SearchOtherServers"abc"<<<0?0?-1?100?7?1? as the ticket.
std::string searchTicket(const SiteSearch& search, const std::string& queryId) {
    return "SearchOtherServers\"" + search.term + "\"" + search.comparisons + std::to_string(search.frequency) + "?" +
           std::to_string(search.bitrate) + "?" + std::to_string(search.lineSpeed) + "?" +
           std::to_string(search.maxResults) + "?" + queryId + "?" + (search.newServer ? "0" : "1") + "?";
}

std::optional<std::string> downloadTicket(const NapsterResultRow& row, const std::string& server) {
    const std::string text = "\"" + row.name + "\"" + row.size + "?" + row.md5 + "?" + server + "?";
    const std::string ticket = "DownloadOtherServers?" + std::to_string(text.size()) + "?" +
                               core::toDecimalList(core::Scramble(text, 1));
    if (text.size() > MaxNapsterTicketBytes) return std::nullopt;
    return ticket;
}

namespace {

// A whole number within [low, high]: an optional "-" and at most seven digits.
std::optional<int> boundedNumber(const std::string& text, int low, int high) {
    const std::size_t digitsAt = !text.empty() && text[0] == '-' ? 1 : 0;
    // Refuses an empty text and a lone "-". Seven digits reach 9999999 at most, so the sum below
    // cannot overflow an int.
    if (text.size() == digitsAt || text.size() - digitsAt > 7) return std::nullopt;
    int value = 0;
    for (std::size_t i = digitsAt; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    if (digitsAt) value = -value;
    if (value < low || value > high) return std::nullopt;
    return value;
}

bool usableTerm(const std::string& term) {
    if (term.empty() || term.size() > MaxSiteSearchTerm) return false;
    // A double quote would end the term early inside the ticket. Reading bytes as unsigned keeps
    // those from 0x80 up from counting as negative, so UTF-8 terms pass; the length limit counts
    // bytes, not characters.
    for (unsigned char c : term)
        if (c < ' ' || c == 0x7f || c == '"') return false;
    return true;
}

}  // namespace

SiteSearchResult siteSearchFromQuery(const std::string& query) {
    const Form form = Form::parseEncoded(query);
    SiteSearch s;
    s.term = form.get("Term").value_or("");
    if (!usableTerm(s.term))
        return {std::nullopt, "Term must be 1 to 200 characters, on one line and without a double quote"};
    if (auto compare = form.get("Compare"); compare && !compare->empty()) {
        if (compare->size() != 3 || compare->find_first_not_of("<>=") != std::string::npos)
            return {std::nullopt, "Compare must be three of <, > and ="};
        s.comparisons = *compare;
    }
    struct Field {
        const char* name;
        int* value;
        int low, high;
    };
    // Each entry points into s, so the loop stores straight into the result. A missing or empty
    // field keeps its default, and the first bad one in this order decides the error text.
    const Field fields[] = {{"Freq", &s.frequency, 0, 1000000},
                            {"Bits", &s.bitrate, 0, 100000},
                            {"Speed", &s.lineSpeed, -1, 10},
                            {"Max", &s.maxResults, 1, MaxSiteSearchResults}};
    for (const Field& f : fields) {
        const auto text = form.get(f.name);
        if (!text || text->empty()) continue;
        const auto value = boundedNumber(*text, f.low, f.high);
        if (!value)
            return {std::nullopt, std::string(f.name) + " must be a whole number from " + std::to_string(f.low) +
                                      " to " + std::to_string(f.high)};
        *f.value = *value;
    }
    // "1" is the value the site's own form sends; "on" is what browsers send for a ticked checkbox
    // that has no value.
    const std::string fresh = form.get("New").value_or("");
    s.newServer = fresh == "1" || fresh == "on";
    return {s, {}};
}

}  // namespace tdv::refservice

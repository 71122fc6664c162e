#pragma once
// The tickets the web site hands the browser for the Napster gateway, in the formats the
// client's ticket handler reads.
#include "refservice/NapsterDesk.h"

#include <optional>
#include <string>

namespace tdv::refservice {

struct SiteSearch {
    std::string term;
    std::string comparisons = "<<<";  // line speed, bitrate, frequency: '<' at least, '>' at best, '=' equal
    int frequency = 0;                // 0: any
    int bitrate = 0;                  // 0: any
    int lineSpeed = -1;               // -1: any
    int maxResults = 100;
    bool newServer = false;           // search on a newly chosen Napster server
};

inline constexpr std::size_t MaxSiteSearchTerm = 200;
inline constexpr int MaxSiteSearchResults = 500;
inline constexpr std::size_t MaxNapsterTicketBytes = 1023;

// "SearchOtherServers" "term" comparisons, then frequency?bitrate?speed?max?queryId?flag?
// with flag 1 for the client's current connection.
std::string searchTicket(const SiteSearch& search, const std::string& queryId);

// "DownloadOtherServers?" L "?" and L scrambled bytes as decimals, of
// "name"size?md5?server? ; nothing when it would exceed MaxNapsterTicketBytes.
std::optional<std::string> downloadTicket(const NapsterResultRow& row, const std::string& server);

// The search form's fields (urlencoded); an error text when one is unusable.
struct SiteSearchResult {
    std::optional<SiteSearch> search;
    std::string error;
};
SiteSearchResult siteSearchFromQuery(const std::string& query);

}  // namespace tdv::refservice

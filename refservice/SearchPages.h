#pragma once
// The web site's search: a form on the start page, a results page listing the shared
// files of logged-in members, and the download link that hands out a ticket.
#include <string>

namespace tdv::refservice {

inline constexpr const char* SearchPagePath = "/stuff/mp3search.asp";
inline constexpr const char* TicketPagePath = "/stuff/mp3ticket.asp";
inline constexpr const char* TicketContentType = "application/x-tolvane-ticket";
inline constexpr std::size_t MaxSearchResults = 200;
inline constexpr std::size_t MaxSearchTermBytes = 100;

// The search form, carrying the visitor's session id (empty: none) and the last term.
std::string searchFormHtml(const std::string& sessionId, const std::string& term);

}  // namespace tdv::refservice

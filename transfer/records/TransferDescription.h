#pragma once
// The one-line transfer description of ticket entries and relayed push requests: fields
// separated by "?", split the way a tokenizer with that one separator splits. A run of
// "?" counts as one separator and a leading "?" is skipped, so an empty field cannot be
// written and shifts the fields after it.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tdv::transfer {

inline constexpr std::size_t TicketEntryFields = 9;
inline constexpr std::size_t PushRequestFields = 6;

// At most maxFields fields; text after the last one read is ignored.
std::vector<std::string> splitDescription(std::string_view text, std::size_t maxFields);

// A remote folder and a file name as peers join them: a "\" between them unless the
// folder already ends with one.
std::string joinPeerPath(const std::string& folder, const std::string& name);

}  // namespace tdv::transfer

#pragma once
// The texts a ticket carries. Its beginning tells the kind: a Napster search, a Napster
// download, or else a list of peer downloads. Entries are scrambled (key A) and travel
// as decimal byte values joined by ",".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tdv::transfer {

inline constexpr std::string_view NapsterSearchKeyword = "SearchOtherServers";
inline constexpr std::string_view NapsterDownloadKeyword = "DownloadOtherServers";
inline constexpr std::size_t MaxEntryLength = 255;
inline constexpr std::size_t MaxNapsterTicketLength = 1023;

// A name that stays inside the folder it is written to: not empty, not "." or "..",
// and without "\\", "/" or ":".
bool isPlainFileName(std::string_view name);

enum class TicketType { DownloadList, NapsterSearch, NapsterDownload };
TicketType ticketTypeOf(std::string_view ticket);

struct TicketEntry {
    std::int32_t kind = 0;
    std::string text;  // unscrambled, up to its first NUL: a transfer description
};

// A download list: a decimal count and a line feed, then that many entries, each
// "kind.length.v1,v2,...". Reading stops at the first entry that is cut short or lacks
// its two dots (kind and length are digits only), and after the last entry present
// when the count promises more. An
// entry longer than MaxEntryLength bytes, or of a kind a list does not carry (only
// direct, relayed and logged-out are), is passed over; the ones after it are read.
std::vector<TicketEntry> parseDownloadList(std::string_view ticket);

// A Napster download ticket: the keyword, any text, "?", a decimal length of at most
// MaxNapsterTicketLength, "?", the scrambled bytes. The clear text holds, in order:
// anything, '"', the file name, '"', the size up to "?", the checksum up to "?", a
// further text up to "?"; the rest is ignored. nullopt when any part is missing.
struct NapsterDownloadTicket {
    std::string fileName;
    std::string sizeText;
    std::string md5;
    std::string extra;
};
std::optional<NapsterDownloadTicket> parseNapsterDownload(std::string_view ticket);

}  // namespace tdv::transfer

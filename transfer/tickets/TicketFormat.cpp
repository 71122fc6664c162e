/*
 * Reads tickets with small helpers that share one cursor: each takes a piece of the text at pos
 * and moves pos past it, or returns nullopt. Both parsers read a length, collect that many byte
 * values and unscramble them, and only then look at the content. Because the cursor is the only
 * link between the steps, a piece must be consumed even when its value is not wanted.
 */
#include "transfer/tickets/TicketFormat.h"

#include "core/Scrambler.h"
#include "transfer/protocol/WireFields.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::transfer {

namespace {

constexpr int TicketScrambleMode = 1;  // key A

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The text from pos up to the separator, pos moved past it; nullopt when there is none.
std::optional<std::string_view> fieldUpTo(std::string_view text, std::size_t& pos, char separator) {
    const std::size_t end = text.find(separator, pos);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view field = text.substr(pos, end - pos);
    // On failure pos keeps its old value; on success it may equal the text's size, from where find
    // reports nothing.
    pos = end + 1;
    return field;
}

// A field of decimal digits only, up to the separator; nullopt otherwise, so the values of
// an entry are never taken for the kind or length of the next.
std::optional<std::int64_t> numberUpTo(std::string_view text, std::size_t& pos, char separator) {
    // Nine digits give at most 999999999, so a kind fits the 32-bit field it is later cast to.
    constexpr std::size_t MaxDigits = 9;
    const auto field = fieldUpTo(text, pos, separator);
    if (!field || field->empty() || field->size() > MaxDigits) return std::nullopt;
    for (char c : *field)
        if (c < '0' || c > '9') return std::nullopt;
    return decimalValue(*field);
}

// count decimal byte values from pos, each ended by "," (the last one may end the text
// instead); pos ends past the last value's comma. nullopt when fewer values are there.
std::optional<std::string> byteValues(std::string_view text, std::size_t& pos, std::int64_t count) {
    std::string bytes;
    for (std::int64_t i = 0; i < count; ++i) {
        // The count is only a claim of the ticket; this stops the loop when the text runs out, so
        // the result never outgrows the text.
        if (pos >= text.size()) return std::nullopt;
        std::size_t end = text.find(',', pos);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        bytes.push_back(static_cast<char>(static_cast<unsigned char>(decimalValue(text.substr(pos, end - pos)))));
        // For "65,66" and a count of 2, the first value ends at 2 and pos becomes 3; the second
        // finds no comma, ends at 5 and leaves pos there, so a third would fail.
        pos = last ? end : end + 1;
    }
    return bytes;
}

std::string clearText(std::string scrambled) {
    std::string text = core::Scramble(std::move(scrambled), TicketScrambleMode);
    // The cut comes after unscrambling, since a zero among the scrambled bytes is ordinary data.
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

bool listCarriesKind(std::int64_t kind) {
    return kind == KindDirect || kind == KindRelayed || kind == KindPeerLoggedOut;
}

}  // namespace

bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string_view::npos;
}

TicketType ticketTypeOf(std::string_view ticket) {
    // Neither keyword is a prefix of the other, so the order of the two tests does not matter.
    if (startsWith(ticket, NapsterSearchKeyword)) return TicketType::NapsterSearch;
    if (startsWith(ticket, NapsterDownloadKeyword)) return TicketType::NapsterDownload;
    return TicketType::DownloadList;
}

std::vector<TicketEntry> parseDownloadList(std::string_view ticket) {
    std::vector<TicketEntry> entries;
    std::size_t pos = 0;
    const auto countField = fieldUpTo(ticket, pos, '\n');
    if (!countField) return entries;
    const std::int64_t count = decimalValue(*countField);
    for (std::int64_t i = 0; i < count; ++i) {
        const auto kind = numberUpTo(ticket, pos, '.');
        // Read only when the kind was, so the one test below covers both fields.
        const auto length = kind ? numberUpTo(ticket, pos, '.') : std::nullopt;
        if (!length) break;
        auto bytes = byteValues(ticket, pos, *length);
        if (!bytes) break;
        // Tested only after byteValues has moved pos past the entry: an entry of 300 values is
        // read through and dropped, and the next pass starts at the following kind.
        if (static_cast<std::size_t>(*length) > MaxEntryLength || !listCarriesKind(*kind)) continue;
        entries.push_back({static_cast<std::int32_t>(*kind), clearText(std::move(*bytes))});
    }
    return entries;
}

std::optional<NapsterDownloadTicket> parseNapsterDownload(std::string_view ticket) {
    if (!startsWith(ticket, NapsterDownloadKeyword)) return std::nullopt;
    std::size_t pos = NapsterDownloadKeyword.size();
    // Skips whatever stands between the keyword and the first "?".
    if (!fieldUpTo(ticket, pos, '?')) return std::nullopt;
    const auto length = numberUpTo(ticket, pos, '?');
    if (!length || static_cast<std::size_t>(*length) > MaxNapsterTicketLength) return std::nullopt;
    auto bytes = byteValues(ticket, pos, *length);
    if (!bytes) return std::nullopt;

    const std::string text = clearText(std::move(*bytes));
    std::size_t at = 0;
    NapsterDownloadTicket parsed;
    // Each field is read only if the one before it was found, so testing the last covers all five.
    // The text x"a.mp3"12?ab?c? gives the name a.mp3, size 12, md5 ab and extra c.
    const auto lead = fieldUpTo(text, at, '"');
    const auto name = lead ? fieldUpTo(text, at, '"') : std::nullopt;
    const auto size = name ? fieldUpTo(text, at, '?') : std::nullopt;
    const auto md5 = size ? fieldUpTo(text, at, '?') : std::nullopt;
    const auto extra = md5 ? fieldUpTo(text, at, '?') : std::nullopt;
    if (!extra) return std::nullopt;
    // The fields are views into the local text, so they are copied into the result's own strings
    // before it goes.
    parsed.fileName = *name;
    parsed.sizeText = *size;
    parsed.md5 = *md5;
    parsed.extra = *extra;
    return parsed;
}

}  // namespace tdv::transfer

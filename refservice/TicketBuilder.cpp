/*
 * Turns a shared file and its sharer's session into the text of a download-list ticket, and
 * derives the name that ticket is saved under. ticketEntryFor does the checking and chooses the
 * kind; downloadListTicket encodes the entry it is given without checking it again.
 */
#include "refservice/TicketBuilder.h"

#include "core/Scrambler.h"

namespace tdv::refservice {

namespace {

constexpr std::size_t MaxTicketNameBytes = 64;

bool nameByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

}  // namespace

bool usableDescriptionField(const std::string& text) {
    return !text.empty() && text.find('?') == std::string::npos;
}

bool isDecimal(const std::string& text) {
    // Nineteen digits reach at most 9999999999999999999, which an unsigned 64-bit integer holds.
    if (text.empty() || text.size() > 19) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<TicketEntry> ticketEntryFor(const SharedFile& file, const SessionRecord& sharer) {
    const std::string fields[] = {file.folder, file.name, sharer.ip,   sharer.port,  file.size,
                                  file.type,   sharer.id, file.freq, file.bitrate};
    std::string description;
    for (const auto& f : fields) {
        if (!usableDescriptionField(f)) return std::nullopt;
        // Empty fields were refused above, so the description is empty only before the first
        // field: nine fields give eight separators.
        if (!description.empty()) description += '?';
        description += f;
    }
    if (!isDecimal(file.size) || !isDecimal(sharer.port) || description.size() > MaxDescriptionBytes)
        return std::nullopt;
    TicketEntry entry;
    // Logged out is tested first, so it wins over a firewall.
    entry.kind = !sharer.loggedIn         ? EntryKind::LoggedOut
                 : sharer.behindFirewall ? EntryKind::Relayed
                                         : EntryKind::Direct;
    entry.description = std::move(description);
    return entry;
}

std::string downloadListTicket(const TicketEntry& entry) {
    const std::string scrambled = core::Scramble(entry.description, 1);
    // The count is of scrambled bytes, not of the decimals that follow: 40 bytes of a direct entry
    // begin "1\n0.40.".
    return "1\n" + std::to_string(static_cast<int>(entry.kind)) + "." + std::to_string(scrambled.size()) + "." +
           core::toDecimalList(scrambled);
}

// ".my song.mp3" becomes "_my_song.mp3.tdm".
std::string ticketFileName(const std::string& sharedName) {
    std::string out;
    for (unsigned char c : sharedName) {
        if (out.size() == MaxTicketNameBytes) break;
        // A leading "." would make the saved ticket a hidden file.
        out += nameByte(c) && !(out.empty() && c == '.') ? static_cast<char>(c) : '_';
    }
    if (out.empty()) out = "download";
    return out + ".tdm";
}

}  // namespace tdv::refservice

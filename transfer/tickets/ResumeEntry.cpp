/*
 * Joins nine kept fields with "?" into one entry text, giving up at the first field that could not
 * be read back as itself.
 */
#include "transfer/tickets/ResumeEntry.h"

#include <string_view>

namespace tdv::transfer {

std::optional<TicketEntry> resumeEntryFor(const UnfinishedDownload& download) {
    if (!download.from) return std::nullopt;
    const PeerOfDownload& peer = *download.from;
    const std::string size = std::to_string(download.expectedSize);
    const std::string* const fields[] = {&peer.remoteDir, &download.name, &peer.host,       &peer.port, &size,
                                         &peer.ticketExtra, &peer.peerUserId, &peer.freq, &peer.bitrate};
    std::string text;
    for (const std::string* field : fields) {
        // The explicit length 2 makes the NUL part of the searched set; without it the literal
        // would end at "?".
        if (field->empty() || field->find_first_of(std::string_view("?\0", 2)) != std::string::npos)
            return std::nullopt;
        // No field is empty, so the text is empty only before the first one.
        if (!text.empty()) text += '?';
        text += *field;
    }
    if (text.size() > MaxEntryLength) return std::nullopt;
    return TicketEntry{peer.kind, std::move(text)};
}

}  // namespace tdv::transfer

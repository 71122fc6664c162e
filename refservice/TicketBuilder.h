#pragma once
// Download-list tickets, the content of the .tdm files the web site hands out: a count
// line, then one entry of kind, byte count and the transfer description's bytes,
// scrambled with ScrambleKeyA and written as decimals joined by ",".
#include "refservice/SharedFiles.h"
#include "refservice/Store.h"

#include <cstddef>
#include <optional>
#include <string>

namespace tdv::refservice {

// The downloader and the uploader read a transfer description of at most 255 bytes.
inline constexpr std::size_t MaxDescriptionBytes = 255;

// A field of a transfer description: readers split it at "?", so an empty field or one
// holding a "?" would shift the fields after it.
bool usableDescriptionField(const std::string& text);
// Digits only, and few enough for a 64-bit count.
bool isDecimal(const std::string& text);

// How the downloader reaches the sharer.
enum class EntryKind { Direct = 0, Relayed = 1, LoggedOut = 3 };

struct TicketEntry {
    EntryKind kind = EntryKind::Direct;
    std::string description;  // folder?name?host?port?size?type?session?freq?bitrate
};

// The entry for a shared file and the session of its sharer: direct when that session
// is logged in and accepts connections, relayed when it is behind a firewall, logged
// out otherwise. nullopt when the file cannot be described: a field empty or holding
// "?", a size or port that is not decimal, or more than 255 bytes in all.
std::optional<TicketEntry> ticketEntryFor(const SharedFile& file, const SessionRecord& sharer);

// The whole ticket for one entry.
std::string downloadListTicket(const TicketEntry& entry);

// The saved ticket's name: the shared file's name with every byte other than a letter,
// a digit, "-", "_" or "." as "_", at most 64 of them, then ".tdm".
std::string ticketFileName(const std::string& sharedName);

}  // namespace tdv::refservice

#pragma once
// The ticket entry that asks the peer of an unfinished download for it again: the entry
// its own ticket carried, rebuilt from the fields the unfinished list keeps.
#include <optional>

#include "transfer/downloads/UnfinishedDownloads.h"
#include "transfer/tickets/TicketFormat.h"

namespace tdv::transfer {

// nullopt when no peer was kept, or when the kept fields make no entry a ticket could
// carry: an empty field, one holding "?" or NUL (either would shift the fields after it),
// or a text longer than MaxEntryLength.
std::optional<TicketEntry> resumeEntryFor(const UnfinishedDownload& download);

}  // namespace tdv::transfer

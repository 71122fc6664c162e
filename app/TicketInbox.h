#pragma once
// Keeps every download ticket that reaches the running instance, unchanged, as
// "<program folder>/Tickets/ticket-<n>.tdm", until the download flow takes them over.
#include <string>

namespace tdv::app {

// The ticket handler: saves the bytes under the next free number and writes
// "Download ticket received (<N> bytes)" to the history log.
void saveTicketToInbox(std::string& ticket);

// Saves into `folder` (created when missing); the path written, empty on failure.
std::string saveTicketInFolder(const std::string& folder, const std::string& ticket);

}  // namespace tdv::app

#include "app/TicketInbox.h"

#include "core/History.h"
#include "core/Settings.h"
#include "platform/Files.h"

#include <mutex>

namespace tdv::app {

namespace {
std::mutex inboxMutex;       // tickets arrive on the command thread and after logins
unsigned nextNumber = 1;     // guarded by inboxMutex
}  // namespace

std::string saveTicketInFolder(const std::string& folder, const std::string& ticket) {
    std::lock_guard<std::mutex> guard(inboxMutex);
    if (!platform::makeDirectories(folder)) return {};
    // Numbers count up and an existing file is never replaced, also across runs.
    std::string path;
    do {
        path = platform::joinPath(folder, "ticket-" + std::to_string(nextNumber++) + ".tdm");
    } while (platform::fileExists(path));
    if (!platform::writeFileAtomic(path, ticket)) return {};
    return path;
}

void saveTicketToInbox(std::string& ticket) {
    const std::string folder = platform::joinPath(core::appSettings().environment().programFolder, "Tickets");
    const std::string size = std::to_string(ticket.size());
    if (saveTicketInFolder(folder, ticket).empty()) {
        core::appendHistory("Download ticket of " + size + " bytes could not be saved in " + folder + "\r\n");
        return;
    }
    core::appendHistory("Download ticket received (" + size + " bytes)\r\n");
}

}  // namespace tdv::app

// The pieces of the command channel that connect it to the rest of the program:
// the ticket handler and start-page seams, forwarding a second instance's ticket,
// and the running instance's own argument.
#include "core/CommandChannel.h"

#include "core/SessionValues.h"

#include <mutex>
#include <utility>

namespace tdv::core {

namespace {

std::mutex& seamMutex() {
    static std::mutex m;
    return m;
}

TicketHandler& ticketHandlerSlot() {
    static TicketHandler handler;
    return handler;
}

StartPageStarter& startPageSlot() {
    static StartPageStarter starter;
    return starter;
}

}  // namespace

void setTicketHandler(TicketHandler handler) {
    std::lock_guard<std::mutex> g(seamMutex());
    ticketHandlerSlot() = std::move(handler);
}

void handleTicket(std::string& ticket) {
    TicketHandler handler;
    {
        std::lock_guard<std::mutex> g(seamMutex());
        handler = ticketHandlerSlot();
    }
    if (handler) handler(ticket);
}

void setStartPageStarter(StartPageStarter starter) {
    std::lock_guard<std::mutex> g(seamMutex());
    startPageSlot() = std::move(starter);
}

void startStartPage() {
    StartPageStarter starter;
    {
        std::lock_guard<std::mutex> g(seamMutex());
        starter = startPageSlot();
    }
    if (starter) starter();
}

bool ForwardTicket(const std::string& argument) {
    if (argument.empty()) {
        SendCommand(std::string());
        return false;
    }
    // A missing file (for example the argument "none") or an empty one sends nothing:
    // a zero length would be read as a start-page request.
    auto ticket = ReadTicketFile(argument);
    if (ticket && !ticket->empty()) SendCommand(*ticket);
    return false;
}

bool HandleOwnArgument(const std::string& argument, bool probeFileJustCreated, bool reachableAtStart) {
    startCommandServerThread();
    if (argument.empty()) {
        if (!probeFileJustCreated && reachableAtStart) startStartPage();
        return true;
    }
    auto ticket = ReadTicketFile(argument);
    if (!ticket || ticket->empty()) return true;

    // At start-up the session thread has not started yet, so LoggedOut is set and the ticket
    // waits for the first login. LoggedOut is read with SavedTicketLock not held, so this adds
    // no order between the login-state lock and SavedTicketLock.
    if (session().isLoggedOut()) {
        setSavedTicket(std::move(*ticket));
        return true;
    }
    handleTicket(*ticket);
    return true;
}

}  // namespace tdv::core

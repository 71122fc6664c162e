// The running instance's own argument, forwarding a second instance's ticket, and the
// ticket saved for the first login.
#include "core/CommandChannel.h"

#include "core/SessionValues.h"

#include <utility>

namespace tdv::core {

CommandChannel::CommandChannel(ChannelClient& client, platform::Clock& clock, const SessionValues& session,
                               std::uint16_t port)
    : client_(client), clock_(clock), session_(session), port_(port) {}

bool ForwardTicket(const std::string& argument, platform::Clock& clock) {
    if (argument.empty()) {
        SendCommand(std::string(), clock);
        return false;
    }
    // A missing file (for example the argument "none") or an empty one sends nothing:
    // a zero length would be read as a start-page request.
    auto ticket = ReadTicketFile(argument);
    if (ticket && !ticket->empty()) SendCommand(*ticket, clock);
    return false;
}

bool CommandChannel::HandleOwnArgument(const std::string& argument, bool probeFileJustCreated,
                                       bool reachableAtStart) {
    startServerThread();
    if (argument.empty()) {
        if (!probeFileJustCreated && reachableAtStart) startStartPage();
        return true;
    }
    auto ticket = ReadTicketFile(argument);
    if (!ticket || ticket->empty()) return true;

    // At start-up the session thread has not started yet, so LoggedOut is set and the ticket
    // waits for the first login. LoggedOut is read with SavedTicketLock not held, so this adds
    // no order between the login-state lock and SavedTicketLock.
    if (session_.isLoggedOut()) {
        setSavedTicket(std::move(*ticket));
        return true;
    }
    handleTicket(*ticket);
    return true;
}

void CommandChannel::setSavedTicket(std::string ticket) {
    platform::LockGuard g(SavedTicketLock_);
    SavedTicket_ = std::move(ticket);
}

bool CommandChannel::hasSavedTicket() {
    platform::LockGuard g(SavedTicketLock_);
    return !SavedTicket_.empty();
}

void CommandChannel::handleSavedTicket() {
    platform::LockGuard g(SavedTicketLock_);
    if (SavedTicket_.empty()) return;
    // Emptied before the handler runs, so the ticket is handed over once even if it throws.
    std::string ticket = std::move(SavedTicket_);
    SavedTicket_.clear();
    handleTicket(ticket);
}

}  // namespace tdv::core

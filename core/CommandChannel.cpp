// The running instance's own argument, forwarding a second instance's ticket, and the
// ticket saved for the first login.
#include "core/CommandChannel.h"

#include "core/SessionValues.h"
#include "platform/Files.h"
#include "platform/LocalSocket.h"
#include "platform/RealPath.h"

#include <cstdio>
#include <utility>

namespace tdv::core {

namespace {

constexpr std::uint64_t TicketHandOffRetryMs = 100;

// FNV-1a: the same name for the same folder in every build.
std::uint64_t folderHash(const std::string& text) {
    std::uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

}  // namespace

std::string commandSocketPath(bool headless, const std::string& programFolder) {
    const std::string folder = platform::privateRuntimeFolder();
    if (!headless) return platform::joinPath(folder, "command.sock");
    // Named after the folder as the disk resolves it, so every spelling of --home agrees;
    // a hash keeps the name inside a socket address's 108 bytes.
    const std::string resolved = platform::realPath(programFolder).value_or(programFolder);
    char name[40];
    std::snprintf(name, sizeof name, "headless-%016llx.sock", static_cast<unsigned long long>(folderHash(resolved)));
    return platform::joinPath(folder, name);
}

CommandChannel::CommandChannel(ChannelClient& client, platform::Clock& clock, const SessionValues& session)
    : client_(client), clock_(clock), session_(session) {}

ForwardOutcome ForwardTicket(const std::string& argument, const std::string& socketPath, platform::Clock& clock) {
    if (argument.empty()) {
        SendCommand(std::string(), socketPath, clock);
        return ForwardOutcome::Sent;
    }
    // A missing file (for example the argument "none") or an empty one sends nothing:
    // a zero length would be read as a start-page request.
    const auto ticket = ReadTicketFileKept(argument);
    if (!ticket || ticket->empty()) return ForwardOutcome::NothingSent;
    // Deleted only once taken, so that a ticket no instance took is not lost with it.
    const std::uint64_t deadline = clock.tickCount() + TicketHandOffWaitMs;
    for (;;) {
        if (SendCommand(*ticket, socketPath, clock)) {
            platform::removeFile(argument);
            return ForwardOutcome::Sent;
        }
        if (clock.tickCount() >= deadline || !clock.sleepMs(TicketHandOffRetryMs)) return ForwardOutcome::NotTaken;
    }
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

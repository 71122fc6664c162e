// The running instance's own ticket, held until the first login has completed.
#include "core/CommandChannel.h"

#include <utility>

namespace tdv::core {

namespace {

std::string& savedTicketSlot() {
    static std::string ticket;  // empty: no ticket waits
    return ticket;
}

}  // namespace

platform::RecursiveLock& SavedTicketLock() {
    static platform::RecursiveLock lock;
    return lock;
}

void setSavedTicket(std::string ticket) {
    platform::LockGuard g(SavedTicketLock());
    savedTicketSlot() = std::move(ticket);
}

bool hasSavedTicket() {
    platform::LockGuard g(SavedTicketLock());
    return !savedTicketSlot().empty();
}

void handleSavedTicket() {
    platform::LockGuard g(SavedTicketLock());
    if (savedTicketSlot().empty()) return;
    // Emptied before the handler runs, so the ticket is handed over once even if it throws.
    std::string ticket = std::move(savedTicketSlot());
    savedTicketSlot().clear();
    handleTicket(ticket);
}

}  // namespace tdv::core

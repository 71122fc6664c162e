#pragma once
// The local command channel: a second instance hands its ticket to the running
// one over TCP on 127.0.0.1:61618 (10-byte length field, payload, "Ok" + NUL).
#include "platform/Socket.h"
#include "platform/Sync.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tdv::core {

inline constexpr std::uint16_t CommandPort = 61618;
// Tickets are small texts; a longer announced payload is refused without being read.
inline constexpr std::size_t MaxTicketLength = 1024 * 1024;

// The ticket handler (the download flow's handleTicket). It may change the text in place.
using TicketHandler = std::function<void(std::string& ticket)>;
void setTicketHandler(TicketHandler handler);
void handleTicket(std::string& ticket);  // to the registered handler; dropped when none

// The start-page opener (StartPageThread), started by the channel and by start-up.
using StartPageStarter = std::function<void()>;
void setStartPageStarter(StartPageStarter starter);
void startStartPage();

// The file's bytes, read whole and then deleted; nullopt when the path is empty or names no readable
// file, or a file longer than MaxTicketLength (left in place).
std::optional<std::string> ReadTicketFile(const std::string& path);

// Client side: one message; waits for the reply when the payload is not empty.
void SendCommand(const std::string& payload, std::uint16_t port = CommandPort);

bool ForwardTicket(const std::string& argument);  // always false
bool HandleOwnArgument(const std::string& argument, bool probeFileJustCreated, bool reachableAtStart);

// SavedTicket: the running instance's own ticket, held until the first login.
// SavedTicketLock guards it; handleTicket runs with the lock held.
platform::RecursiveLock& SavedTicketLock();
void setSavedTicket(std::string ticket);
void handleSavedTicket();  // after each login: hands a waiting ticket on, once
bool hasSavedTicket();

// The decimal number at the start of a received length field: digits up to the first
// non-digit, no digits giving 0; a leading '-' makes it negative. Saturates instead of
// overflowing (a huge value is simply over MaxTicketLength).
long long lengthFromField(const std::string& field);

// The server. run() binds and serves until close() (called by the exit paths).
class CommandServer {
public:
    enum class StartError { None, Socket, Bind };
    // Port 0 binds an ephemeral port; port() tells which after open().
    explicit CommandServer(std::uint16_t port = CommandPort);
    // Creates, binds and listens. On failure returns the error; the caller shows the box and exits with -1.
    StartError open();
    void serve();  // accept loop; returns when the listening socket is closed
    void close();  // from any thread; wakes serve(), which then releases the port
    std::uint16_t port() const { return port_; }

private:
    void handleConnection(platform::TcpSocket& conn);
    std::uint16_t port_;
    platform::TcpSocket listener_;
    platform::RecursiveLock lock_;  // guards the listener's lifetime against close()
    bool serving_ = false;
    std::atomic<bool> closed_{false};
};

// Starts sServerCmdSockThread: opens the server and serves on a detached thread. On failure shows
// "sServerCmdSockThread::s == INVALID_SOCKET!" or "sServerCmdSockThread::bind!" and ends the process
// with status -1.
void startCommandServerThread();
void closeCommandServer();  // exit paths

}  // namespace tdv::core

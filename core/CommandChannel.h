#pragma once
// The local command channel: a second instance hands its ticket to the running
// one over TCP on 127.0.0.1:61618 (10-byte length field, payload, "Ok" + NUL).
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "platform/Sync.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tdv::core {

inline constexpr std::uint16_t CommandPort = 61618;
// Tickets are small texts; a longer announced payload is refused without being read.
inline constexpr std::size_t MaxTicketLength = 1024 * 1024;

// What the channel hands on: tickets to the download flow (handleTicket, which may change
// the text in place) and start-page requests (StartPageThread).
class ChannelClient {
public:
    virtual ~ChannelClient() = default;
    virtual void handleTicket(std::string& ticket) = 0;
    virtual void startStartPage() = 0;
};

// The file's bytes, read whole and then deleted; nullopt when the path is empty or names no readable
// file, or a file longer than MaxTicketLength (left in place).
std::optional<std::string> ReadTicketFile(const std::string& path);

// Client side: one message; waits for the reply when the payload is not empty. Connection
// attempts are retried on the clock.
void SendCommand(const std::string& payload, platform::Clock& clock = platform::systemClock(),
                 std::uint16_t port = CommandPort);

// A second instance hands its argument over; always false.
bool ForwardTicket(const std::string& argument, platform::Clock& clock = platform::systemClock());

// The decimal number at the start of a received length field: digits up to the first
// non-digit, no digits giving 0; a leading '-' makes it negative. Saturates instead of
// overflowing (a huge value is simply over MaxTicketLength).
long long lengthFromField(const std::string& field);

// The server. run() binds and serves until close() (called by the exit paths).
class CommandServer {
public:
    enum class StartError { None, Socket, Bind };
    // Port 0 binds an ephemeral port; port() tells which after open().
    CommandServer(ChannelClient& client, platform::Clock& clock, std::uint16_t port = CommandPort);
    // Creates, binds and listens. On failure returns the error; the caller shows the box and exits with -1.
    StartError open();
    void serve();  // accept loop; returns when the listening socket is closed
    void close();  // from any thread; wakes serve(), which then releases the port
    std::uint16_t port() const { return port_; }

private:
    void handleConnection(platform::TcpSocket& conn);
    ChannelClient& client_;
    platform::Clock& clock_;
    std::uint16_t port_;
    platform::TcpSocket listener_;
    platform::RecursiveLock lock_;  // guards the listener's lifetime against close()
    bool serving_ = false;
    std::atomic<bool> closed_{false};
};

class SessionValues;

// The running instance's side of the channel: its own argument, the ticket saved for the
// first login, and the server thread.
class CommandChannel {
public:
    CommandChannel(ChannelClient& client, platform::Clock& clock, const SessionValues& session,
                   std::uint16_t port = CommandPort);
    CommandChannel(const CommandChannel&) = delete;
    CommandChannel& operator=(const CommandChannel&) = delete;

    void handleTicket(std::string& ticket) { client_.handleTicket(ticket); }
    void startStartPage() { client_.startStartPage(); }

    bool HandleOwnArgument(const std::string& argument, bool probeFileJustCreated, bool reachableAtStart);

    // SavedTicket: the running instance's own ticket, held until the first login.
    // SavedTicketLock guards it; handleTicket runs with the lock held.
    platform::RecursiveLock& SavedTicketLock() { return SavedTicketLock_; }
    void setSavedTicket(std::string ticket);
    void handleSavedTicket();  // after each login: hands a waiting ticket on, once
    bool hasSavedTicket();

    // Starts sServerCmdSockThread: opens the server and serves on a detached thread. On
    // failure shows "sServerCmdSockThread::s == INVALID_SOCKET!" or
    // "sServerCmdSockThread::bind!" and ends the process with status -1. Once per channel.
    void startServerThread();
    void closeServer();  // exit paths
    std::uint16_t serverPort();  // 0 before the server is open

private:
    ChannelClient& client_;
    platform::Clock& clock_;
    const SessionValues& session_;
    std::uint16_t port_;
    platform::RecursiveLock SavedTicketLock_;
    std::string SavedTicket_;  // empty: no ticket waits
    std::mutex serverMutex_;
    std::shared_ptr<CommandServer> server_;
};

}  // namespace tdv::core

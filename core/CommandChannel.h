#pragma once
// The local command channel: a second instance hands its ticket to the running
// one over a Unix-domain socket in this user's private run-time folder (10-byte
// length field, payload, "Ok" + NUL). Only processes of the same user are served.
#include "platform/Clock.h"
#include "platform/LocalSocket.h"
#include "platform/Sync.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tdv::core {

// Tickets are small texts; a longer announced payload is refused without being read.
inline constexpr std::size_t MaxTicketLength = 1024 * 1024;

// What the channel hands on: tickets to the download flow (handleTicket, which may change
// the text in place) and start-page requests (StartPageThread).
class ChannelClient {
public:
    virtual ~ChannelClient() = default;
    virtual void handleTicket(std::string& ticket) = 0;
    virtual void startStartPage() = 0;
    // The lines the channel itself writes (a refused connection).
    virtual void appendHistory(const std::string& text) = 0;
};

// The history line for a connection of another user, refused unread; %u is its user id.
inline constexpr const char* RefusedOtherUserLine = "Refused a command from another user (uid %u)\r\n";

// Where the running instance listens: the windowed client once per user, a headless
// client once per program folder, so that both can run side by side.
std::string commandSocketPath(bool headless = false, const std::string& programFolder = {});

// The file's bytes, read whole and then deleted; nullopt when the path is empty or names no readable
// file, or a file longer than MaxTicketLength (left in place).
std::optional<std::string> ReadTicketFile(const std::string& path);
// The same without deleting the file.
std::optional<std::string> ReadTicketFileKept(const std::string& path);

// Client side: one message; waits for the reply when the payload is not empty. Connection
// attempts are retried on the clock. Nothing is sent to a socket of another user. True
// when the message went out and, for a payload, the running instance answered "Ok".
bool SendCommand(const std::string& payload, const std::string& socketPath,
                 platform::Clock& clock = platform::systemClock());

// How long a second instance keeps trying to hand its ticket over (program time): the
// running instance may still be starting (its first-run questions come before its channel
// opens), or busy with as many connections as it serves at once.
inline constexpr std::uint64_t TicketHandOffWaitMs = 30000;

enum class ForwardOutcome {
    Sent,        // the ticket (or the start-page request) was handed over
    NothingSent, // no ticket to send: "none", a missing, unreadable or empty file
    NotTaken,    // no running instance took the ticket within TicketHandOffWaitMs
};
// A second instance hands its argument over to the instance listening at socketPath. The
// ticket file is deleted only once the running instance has answered "Ok"; a ticket that
// was not taken stays in its file.
ForwardOutcome ForwardTicket(const std::string& argument, const std::string& socketPath,
                             platform::Clock& clock = platform::systemClock());

// The decimal number at the start of a received length field: digits up to the first
// non-digit, no digits giving 0; a leading '-' makes it negative. Saturates instead of
// overflowing (a huge value is simply over MaxTicketLength).
long long lengthFromField(const std::string& field);

// The server. open() makes the socket, serve() serves until close() (called by the exit
// paths). Connections are served side by side, up to MaxConnections at once, each on a
// thread of its own and within one deadline, so connections that say nothing delay a
// ticket by one deadline at most; one beyond the bound is closed at once.
class CommandServer {
public:
    enum class StartError { None, Socket, Bind };
    static constexpr int MaxConnections = 8;
    // Every connection gets this long (program time) for its length field and payload.
    static constexpr std::uint64_t ConnectionDeadlineMs = 30000;

    CommandServer(ChannelClient& client, platform::Clock& clock, std::string socketPath);
    ~CommandServer();
    CommandServer(const CommandServer&) = delete;
    CommandServer& operator=(const CommandServer&) = delete;
    // Creates the private folder and the socket and listens. On failure returns the error;
    // the caller shows the box and exits with -1.
    StartError open();
    void serve();  // accept loop; returns when close() was called, once its connections ended
    // From any thread: removes the socket file at once (so a new server may open on the
    // same path), wakes serve() and cuts its connections short.
    void close();
    const std::string& socketPath() const { return socketPath_; }

private:
    struct Connection {
        platform::LocalSocket socket;
        std::thread thread;
        bool done = false;  // guarded by connectionsMutex_
    };
    // True when the connection was taken on; false when the bound was reached.
    bool startConnection(platform::LocalSocket socket);
    void joinEndedConnections(bool all);
    void handleConnection(platform::LocalSocket& conn);
    void handleTicket(std::string& ticket);

    ChannelClient& client_;
    platform::Clock& clock_;
    const std::string socketPath_;
    platform::LocalSocket listener_;
    platform::RecursiveLock lock_;  // guards the listener's lifetime against close()
    bool serving_ = false;
    std::atomic<bool> closed_{false};
    std::mutex connectionsMutex_;
    std::list<Connection> connections_;  // guarded by connectionsMutex_
    // Tickets are handed on one at a time, in the order their messages completed, as a
    // single server thread would; only the reading of messages runs side by side.
    std::mutex handlerMutex_;
};

class SessionValues;

// The running instance's side of the channel: its own argument, the ticket saved for the
// first login, and the server thread.
class CommandChannel {
public:
    CommandChannel(ChannelClient& client, platform::Clock& clock, const SessionValues& session);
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

    // Where the server listens; until this is called, commandSocketPath() as it is when
    // the server opens.
    void listenOn(const std::string& socketPath);

    // Starts sServerCmdSockThread: opens the server and serves on a detached thread. On
    // failure shows "sServerCmdSockThread::s == INVALID_SOCKET!" or
    // "sServerCmdSockThread::bind!" and ends the process with status -1. Does nothing
    // while a server runs; after closeServer() it opens a new one on the same path.
    void startServerThread();
    void closeServer();  // exit paths and the update; the socket is gone when it returns
    std::string serverSocketPath();  // empty while no server is open

private:
    ChannelClient& client_;
    platform::Clock& clock_;
    const SessionValues& session_;
    platform::RecursiveLock SavedTicketLock_;
    std::string SavedTicket_;  // empty: no ticket waits
    std::mutex serverMutex_;
    std::string socketPath_;  // guarded by serverMutex_; empty: the default
    std::shared_ptr<CommandServer> server_;
};

}  // namespace tdv::core

// Server side of the command channel (sServerCmdSockThread): connections of this user
// only, served side by side, each carrying one ticket or a start-page request.
#include "core/CommandChannel.h"

#include "core/History.h"  // prompts()
#include "platform/Paths.h"

#include <array>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace tdv::core {

namespace {

constexpr std::size_t LengthFieldSize = 10;
constexpr int ListenBacklog = 10;
const char Reply[3] = {'O', 'k', '\0'};

// Receives until `length` bytes arrived or the deadline (a tick count) passed; returns
// the count that did.
std::size_t recvBefore(platform::LocalSocket& conn, platform::Clock& clock, std::uint64_t deadline,
                       char* buffer, std::size_t length) {
    std::size_t got = 0;
    while (got < length) {
        const std::uint64_t now = clock.tickCount();
        if (now >= deadline) break;
        if (!conn.setRecvTimeout(deadline - now, clock)) break;
        const ssize_t n = conn.recv(buffer + got, length - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

std::string refusedLine(std::optional<uid_t> uid) {
    char line[96];
    std::snprintf(line, sizeof line, RefusedOtherUserLine, uid ? static_cast<unsigned>(*uid) : ~0u);
    return line;
}

}  // namespace

long long lengthFromField(const std::string& field) {
    std::size_t i = 0;
    bool negative = false;
    if (i < field.size() && field[i] == '-') {
        negative = true;
        ++i;
    }
    constexpr long long limit = std::numeric_limits<long long>::max() / 10 - 9;
    long long value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        if (value < limit) value = value * 10 + (field[i] - '0');
    }
    return negative ? -value : value;
}

CommandServer::CommandServer(ChannelClient& client, platform::Clock& clock, std::string socketPath)
    : client_(client), clock_(clock), socketPath_(std::move(socketPath)) {}

CommandServer::~CommandServer() {
    close();
    joinEndedConnections(true);
}

CommandServer::StartError CommandServer::open() {
    platform::LockGuard g(lock_);
    const auto slash = socketPath_.find_last_of('/');
    // Nobody else may reach the socket: its folder is this user's alone.
    if (slash == std::string::npos || !platform::makePrivateFolder(socketPath_.substr(0, slash)))
        return StartError::Bind;
    if (!listener_.create()) return StartError::Socket;
    if (!listener_.listen(socketPath_, ListenBacklog)) {
        listener_.close();
        return StartError::Bind;
    }
    return StartError::None;
}

void CommandServer::serve() {
    {
        platform::LockGuard g(lock_);
        if (closed_ || !listener_.valid()) {
            listener_.close();
            return;
        }
        serving_ = true;
    }
    const uid_t self = platform::currentUserId();
    for (;;) {
        platform::LocalSocket conn = listener_.accept();
        if (!conn.valid() || closed_) break;  // the listening socket was closed by an exit path
        joinEndedConnections(false);
        // The folder's modes keep other users out; the kernel's word on who connected is
        // checked as well, so a socket made reachable by mistake still serves this user only.
        const auto peer = conn.peerUserId();
        if (!peer || *peer != self) {
            client_.appendHistory(refusedLine(peer));
            continue;  // closed unread
        }
        startConnection(std::move(conn));  // beyond the bound it is closed unread
    }
    {
        platform::LockGuard g(lock_);
        serving_ = false;
        listener_.close();
    }
    joinEndedConnections(true);
}

bool CommandServer::startConnection(platform::LocalSocket socket) {
    std::lock_guard<std::mutex> g(connectionsMutex_);
    if (closed_ || connections_.size() >= static_cast<std::size_t>(MaxConnections)) return false;
    Connection& c = connections_.emplace_back();
    c.socket = std::move(socket);
    c.thread = std::thread([this, &c] {
        handleConnection(c.socket);
        std::lock_guard<std::mutex> done(connectionsMutex_);
        // Only shut down here: close() may be shutting the socket down at this moment,
        // and the descriptor is closed by whoever joins this thread.
        c.socket.shutdown();
        c.done = true;
    });
    return true;
}

// Joins the connection threads that have ended, or with `all` every one, waiting for them.
void CommandServer::joinEndedConnections(bool all) {
    std::list<Connection> ended;
    {
        std::lock_guard<std::mutex> g(connectionsMutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            auto next = std::next(it);
            if (all || it->done) ended.splice(ended.end(), connections_, it);
            it = next;
        }
    }
    for (Connection& c : ended) {
        if (c.thread.joinable()) c.thread.join();
    }
}

void CommandServer::close() {
    closed_ = true;  // from here on no connection is taken on
    {
        // Connections in the middle of a message end now instead of at their deadline. Done
        // before serve() is woken, since serve() then takes them over to join them.
        std::lock_guard<std::mutex> g(connectionsMutex_);
        for (Connection& c : connections_) {
            if (!c.done) c.socket.shutdown();
        }
    }
    platform::LockGuard g(lock_);
    listener_.removeListeningPath();
    // While serve() waits in accept, only shut the socket down to wake it; serve() then
    // closes the descriptor itself, so it is never closed under a thread still using it.
    if (serving_)
        listener_.shutdown();
    else
        listener_.close();
}

void CommandServer::handleTicket(std::string& ticket) {
    std::lock_guard<std::mutex> g(handlerMutex_);
    try {
        client_.handleTicket(ticket);
    } catch (...) {
        // A ticket the handler chokes on is dropped; it must not end the channel.
    }
}

void CommandServer::handleConnection(platform::LocalSocket& conn) {
    const std::uint64_t deadline = clock_.tickCount() + ConnectionDeadlineMs;

    std::array<char, LengthFieldSize> field{};
    const std::size_t got = recvBefore(conn, clock_, deadline, field.data(), field.size());
    if (got == 0) return;  // closed or silent before saying anything: nothing was asked
    const long long length = lengthFromField(std::string(field.data(), got));

    if (length == 0) {
        client_.startStartPage();
        return;
    }
    if (length < 0) return;

    if (static_cast<unsigned long long>(length) > MaxTicketLength) {
        // Refused unread; the client is still answered so that it does not wait.
        conn.sendAll(Reply, sizeof Reply);
        return;
    }

    std::string ticket(static_cast<std::size_t>(length), '\0');
    const std::size_t arrived = recvBefore(conn, clock_, deadline, ticket.data(), ticket.size());
    if (arrived == ticket.size()) handleTicket(ticket);
    conn.sendAll(Reply, sizeof Reply);
}

namespace {

[[noreturn]] void failStart(const char* text) {
    if (Prompts* p = prompts()) p->messageBox(text, MsgIcon::Critical, MsgButtons::Ok);
    platform::exitProcess(-1);
}

}  // namespace

void CommandChannel::listenOn(const std::string& socketPath) {
    std::lock_guard<std::mutex> g(serverMutex_);
    socketPath_ = socketPath;
}

void CommandChannel::startServerThread() {
    std::lock_guard<std::mutex> g(serverMutex_);
    if (server_) return;  // one server at a time
    auto server = std::make_shared<CommandServer>(client_, clock_,
                                                  socketPath_.empty() ? commandSocketPath() : socketPath_);
    switch (server->open()) {
    case CommandServer::StartError::Socket: failStart("sServerCmdSockThread::s == INVALID_SOCKET!");
    case CommandServer::StartError::Bind: failStart("sServerCmdSockThread::bind!");
    case CommandServer::StartError::None: break;
    }
    server_ = server;
    std::thread([server] { server->serve(); }).detach();
}

void CommandChannel::closeServer() {
    std::shared_ptr<CommandServer> server;
    {
        std::lock_guard<std::mutex> g(serverMutex_);
        server = std::move(server_);
        server_.reset();
    }
    if (server) server->close();
}

std::string CommandChannel::serverSocketPath() {
    std::lock_guard<std::mutex> g(serverMutex_);
    return server_ ? server_->socketPath() : std::string();
}

}  // namespace tdv::core

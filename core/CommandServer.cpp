// Server side of the command channel (sServerCmdSockThread): one connection at a
// time, each carrying one ticket or a start-page request.
#include "core/CommandChannel.h"

#include "core/History.h"  // prompts()
#include "platform/Paths.h"

#include <array>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace tdv::core {

namespace {

constexpr std::size_t LengthFieldSize = 10;
constexpr int ListenBacklog = 10;
// Connections are served one at a time, so each gets one deadline for its whole length
// field and payload: a client that trickles bytes cannot hold the channel past it, and a
// ticket queued behind such a client is handled within one deadline.
constexpr std::uint64_t ConnectionDeadlineMs = 30000;
const char Reply[3] = {'O', 'k', '\0'};

// Receives until `length` bytes arrived or the deadline (a tick count) passed; returns
// the count that did.
std::size_t recvBefore(platform::TcpSocket& conn, platform::Clock& clock, std::uint64_t deadline,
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

CommandServer::CommandServer(ChannelClient& client, platform::Clock& clock, std::uint16_t port)
    : client_(client), clock_(clock), port_(port) {}

CommandServer::StartError CommandServer::open() {
    platform::LockGuard g(lock_);
    if (!listener_.create()) return StartError::Socket;
    if (!listener_.bind("127.0.0.1", port_) || !listener_.listen(ListenBacklog)) {
        listener_.close();
        return StartError::Bind;
    }
    port_ = listener_.localPort();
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
    for (;;) {
        platform::TcpSocket conn = listener_.accept();
        if (!conn.valid() || closed_) break;  // the listening socket was closed by an exit path
        handleConnection(conn);
        conn.close();
    }
    platform::LockGuard g(lock_);
    serving_ = false;
    listener_.close();
}

void CommandServer::close() {
    platform::LockGuard g(lock_);
    closed_ = true;
    // While serve() waits in accept, only shut the socket down to wake it; serve() then
    // closes the descriptor itself, so it is never closed under a thread still using it.
    if (serving_)
        listener_.shutdown();
    else
        listener_.close();
}

void CommandServer::handleConnection(platform::TcpSocket& conn) {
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
    if (arrived == ticket.size()) {
        try {
            client_.handleTicket(ticket);
        } catch (...) {
            // A ticket the handler chokes on is dropped; it must not end the channel.
        }
    }
    conn.sendAll(Reply, sizeof Reply);
}

namespace {

[[noreturn]] void failStart(const char* text) {
    if (Prompts* p = prompts()) p->messageBox(text, MsgIcon::Critical, MsgButtons::Ok);
    platform::exitProcess(-1);
}

}  // namespace

void CommandChannel::startServerThread() {
    std::lock_guard<std::mutex> g(serverMutex_);
    if (server_) return;  // one server per channel
    auto server = std::make_shared<CommandServer>(client_, clock_, port_);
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

std::uint16_t CommandChannel::serverPort() {
    std::lock_guard<std::mutex> g(serverMutex_);
    return server_ ? server_->port() : 0;
}

}  // namespace tdv::core

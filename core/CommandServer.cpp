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
// A client that stops sending must not hold the channel for ever: tickets queue behind it.
constexpr std::uint64_t ConnectionRecvTimeoutMs = 30000;
const char Reply[3] = {'O', 'k', '\0'};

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

CommandServer::CommandServer(std::uint16_t port) : port_(port) {}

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
    conn.setRecvTimeout(ConnectionRecvTimeoutMs);

    std::array<char, LengthFieldSize> field{};
    const std::size_t got = conn.recvAll(field.data(), field.size());
    if (got == 0) return;  // closed or silent before saying anything: nothing was asked
    const long long length = lengthFromField(std::string(field.data(), got));

    if (length == 0) {
        startStartPage();
        return;
    }
    if (length < 0) return;

    if (static_cast<unsigned long long>(length) > MaxTicketLength) {
        // Refused unread; the client is still answered so that it does not wait.
        conn.sendAll(Reply, sizeof Reply);
        return;
    }

    std::string ticket(static_cast<std::size_t>(length), '\0');
    const std::size_t arrived = conn.recvAll(ticket.data(), ticket.size());
    if (arrived == ticket.size()) {
        try {
            handleTicket(ticket);
        } catch (...) {
            // A ticket the handler chokes on is dropped; it must not end the channel.
        }
    }
    conn.sendAll(Reply, sizeof Reply);
}

namespace {

std::mutex& serverMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<CommandServer>& runningServer() {
    static std::shared_ptr<CommandServer> server;
    return server;
}

[[noreturn]] void failStart(const char* text) {
    if (Prompts* p = prompts()) p->messageBox(text, MsgIcon::Critical, MsgButtons::Ok);
    platform::exitProcess(-1);
}

}  // namespace

void startCommandServerThread() {
    std::lock_guard<std::mutex> g(serverMutex());
    if (runningServer()) return;  // one server per process
    auto server = std::make_shared<CommandServer>(CommandPort);
    switch (server->open()) {
    case CommandServer::StartError::Socket: failStart("sServerCmdSockThread::s == INVALID_SOCKET!");
    case CommandServer::StartError::Bind: failStart("sServerCmdSockThread::bind!");
    case CommandServer::StartError::None: break;
    }
    runningServer() = server;
    std::thread([server] { server->serve(); }).detach();
}

void closeCommandServer() {
    std::shared_ptr<CommandServer> server;
    {
        std::lock_guard<std::mutex> g(serverMutex());
        server = std::move(runningServer());
        runningServer().reset();
    }
    if (server) server->close();
}

}  // namespace tdv::core

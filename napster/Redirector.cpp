/*
 * Gets the address of one Napster server from a redirector. askRedirector connects through
 * connectWithin, sends nothing, reads once and hands the bytes to parseRedirectorReply; a failure
 * at any step gives no server.
 */
#include "napster/Redirector.h"

#include "napster/TextNumbers.h"

#include <array>

namespace tdv::napster {

std::optional<NapServer> parseRedirectorReply(const std::string& reply) {
    const std::string text = reply.substr(0, reply.find('\0'));
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || text.find('\n', colon) == std::string::npos) return std::nullopt;
    NapServer server{text.substr(0, colon), static_cast<std::uint16_t>(textToInt(text.substr(colon + 1)))};
    // The redirector naming this machine's loopback means it has no server to offer.
    if (server.address == "127.0.0.1") return std::nullopt;
    return server;
}

bool connectWithin(platform::TcpSocket& socket, const std::string& host, std::uint16_t port, platform::Clock& clock,
                   std::uint64_t timeoutMs) {
    // The send time-out has to be set before connect, since it bounds the connect too. A timeoutMs
    // of 0 fails before a socket is created.
    return timeoutMs > 0 && socket.create() && socket.setSendTimeout(timeoutMs, clock) && socket.connect(host, port);
}

std::optional<NapServer> askRedirector(const std::string& hostSetting, platform::Clock& clock,
                                       std::uint64_t timeoutMs) {
    const platform::HostPort target = platform::splitHostPort(hostSetting, RedirectorPort);
    platform::TcpSocket socket;
    if (!connectWithin(socket, target.host, target.port, clock, timeoutMs)) return std::nullopt;
    socket.setRecvTimeout(timeoutMs, clock);
    std::array<char, MaxRedirectorReply> buffer{};
    const ssize_t n = socket.recv(buffer.data(), buffer.size());
    socket.close();
    // Tested before the cast below, which would turn a negative count into a huge length.
    if (n <= 0) return std::nullopt;
    return parseRedirectorReply(std::string(buffer.data(), static_cast<std::size_t>(n)));
}

}  // namespace tdv::napster

#pragma once
// The Napster redirector: a server that names one Napster server per connection, as
// "address:port" and a newline.
#include "napster/ServerList.h"
#include "platform/Clock.h"
#include "platform/Socket.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tdv::napster {

inline constexpr std::uint16_t RedirectorPort = 8875;
inline constexpr std::size_t MaxRedirectorReply = 32;
// Bounds the connect, and the one receive, of every dialogue with a Napster host.
inline constexpr std::uint64_t NapDialogueTimeoutMs = 30000;

// Nothing without a ":", without a newline after it, or for the address "127.0.0.1".
std::optional<NapServer> parseRedirectorReply(const std::string& reply);

// hostSetting: "host" or "host:port" (RedirectorPort when none). One receive of at most
// MaxRedirectorReply bytes; the connect and the receive each within timeoutMs.
std::optional<NapServer> askRedirector(const std::string& hostSetting, platform::Clock& clock,
                                       std::uint64_t timeoutMs = NapDialogueTimeoutMs);

// A fresh connection whose connect, and every send after it, ends within the time-out.
bool connectWithin(platform::TcpSocket& socket, const std::string& host, std::uint16_t port, platform::Clock& clock,
                   std::uint64_t timeoutMs = NapDialogueTimeoutMs);

}  // namespace tdv::napster

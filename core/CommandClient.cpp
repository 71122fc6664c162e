// Client side of the command channel: one message per connection.
#include "core/CommandChannel.h"

#include "platform/Clock.h"

#include <array>

namespace tdv::core {

namespace {

constexpr int ConnectAttempts = 10;
constexpr std::uint64_t ConnectRetryMs = 100;
constexpr std::size_t LengthFieldSize = 10;
constexpr std::size_t ReplySize = 3;

}  // namespace

void SendCommand(const std::string& payload, platform::Clock& clock, std::uint16_t port) {
    // The field holds the digits and their NUL in 10 bytes: nine digits at most.
    const std::string digits = std::to_string(payload.size());
    if (digits.size() >= LengthFieldSize) return;

    platform::TcpSocket sock;
    bool connected = false;
    for (int attempt = 0; attempt < ConnectAttempts; ++attempt) {
        // A socket whose connect failed is not reused: each attempt gets a fresh one.
        sock.close();
        if (!sock.create()) return;
        if (sock.connect("127.0.0.1", port)) {
            connected = true;
            break;
        }
        if (attempt + 1 < ConnectAttempts && !clock.sleepMs(ConnectRetryMs)) return;
    }
    if (!connected) return;

    std::array<char, LengthFieldSize> field{};  // zeros; the NUL after the digits included
    digits.copy(field.data(), digits.size());
    if (!sock.sendAll(field.data(), field.size())) return;

    if (!payload.empty()) {
        if (!sock.sendAll(payload)) return;
        std::array<char, ReplySize> reply{};
        sock.recvAll(reply.data(), reply.size());  // the content is not checked
    }
    sock.close();
}

}  // namespace tdv::core

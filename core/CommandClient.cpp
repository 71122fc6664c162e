// Client side of the command channel: one message per connection.
#include "core/CommandChannel.h"

#include "platform/Clock.h"
#include "platform/LocalSocket.h"

#include <array>

namespace tdv::core {

namespace {

constexpr int ConnectAttempts = 10;
constexpr std::uint64_t ConnectRetryMs = 100;
constexpr std::size_t LengthFieldSize = 10;
constexpr std::size_t ReplySize = 3;

}  // namespace

void SendCommand(const std::string& payload, const std::string& socketPath, platform::Clock& clock) {
    // The field holds the digits and their NUL in 10 bytes: nine digits at most.
    const std::string digits = std::to_string(payload.size());
    if (digits.size() >= LengthFieldSize) return;

    platform::LocalSocket sock;
    bool connected = false;
    for (int attempt = 0; attempt < ConnectAttempts; ++attempt) {
        if (sock.connect(socketPath)) {
            connected = true;
            break;
        }
        if (attempt + 1 < ConnectAttempts && !clock.sleepMs(ConnectRetryMs)) return;
    }
    if (!connected) return;
    // A ticket carries session ids: it goes to this user's own instance or nowhere.
    const auto server = sock.peerUserId();
    if (!server || *server != platform::currentUserId()) return;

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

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

bool SendCommand(const std::string& payload, const std::string& socketPath, platform::Clock& clock) {
    // The field holds the digits and their NUL in 10 bytes: nine digits at most.
    const std::string digits = std::to_string(payload.size());
    if (digits.size() >= LengthFieldSize) return false;

    platform::LocalSocket sock;
    bool connected = false;
    for (int attempt = 0; attempt < ConnectAttempts; ++attempt) {
        if (sock.connect(socketPath)) {
            connected = true;
            break;
        }
        if (attempt + 1 < ConnectAttempts && !clock.sleepMs(ConnectRetryMs)) return false;
    }
    if (!connected) return false;
    // A ticket carries session ids: it goes to this user's own instance or nowhere.
    const auto server = sock.peerUserId();
    if (!server || *server != platform::currentUserId()) return false;

    std::array<char, LengthFieldSize> field{};  // zeros; the NUL after the digits included
    digits.copy(field.data(), digits.size());
    if (!sock.sendAll(field.data(), field.size())) return false;

    bool answered = true;
    if (!payload.empty()) {
        if (!sock.sendAll(payload)) return false;
        // The content is not checked; a connection closed before the whole reply (one the
        // server could not take on) is no answer.
        std::array<char, ReplySize> reply{};
        answered = sock.recvAll(reply.data(), reply.size()) == reply.size();
    }
    sock.close();
    return answered;
}

}  // namespace tdv::core

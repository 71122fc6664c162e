#pragma once
// Napster messages as bytes, written independently of the client's framing so the tests
// check it rather than share it: length and type as two little-endian bytes each.
#include "platform/Socket.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tdv::napster::test {

inline std::string napHeader(std::size_t length, unsigned type) {
    std::string h(4, '\0');
    h[0] = static_cast<char>(length & 0xff);
    h[1] = static_cast<char>((length >> 8) & 0xff);
    h[2] = static_cast<char>(type & 0xff);
    h[3] = static_cast<char>((type >> 8) & 0xff);
    return h;
}

inline std::string napMessage(unsigned type, const std::string& payload) {
    return napHeader(payload.size(), type) + payload;
}

struct WireMessage {
    unsigned type = 0;
    std::string payload;
    bool operator==(const WireMessage&) const = default;
};

// One whole message from the socket (its receive time-out applies); nothing at close.
inline std::optional<WireMessage> readWireMessage(platform::TcpSocket& socket) {
    unsigned char h[4];
    if (socket.recvAll(h, 4) != 4) return std::nullopt;
    const std::size_t length = h[0] | (h[1] << 8);
    WireMessage m{static_cast<unsigned>(h[2] | (h[3] << 8)), std::string(length, '\0')};
    if (length && socket.recvAll(m.payload.data(), length) != length) return std::nullopt;
    return m;
}

}  // namespace tdv::napster::test

/*
 * Carries one int over a TCP socket as a fixed-width text field. The sender encodes first and
 * touches the socket only if the value fits; the receiver collects the whole field under one
 * deadline and then decodes it. Both sides move the full width, padding included, so the reader
 * needs no end mark.
 */
#include "refservice/ProbeWire.h"

#include "platform/Clock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tdv::refservice {

std::optional<ProbeField> encodeProbeInteger(int value) {
    // One byte more than the field for snprintf's terminator, which the field drops.
    char text[ProbeIntegerWidth + 1] = {};
    const int n = std::snprintf(text, sizeof text, "%d", value);
    // snprintf reports the length the full text needs, not what it stored: 100000 gives 6 and is
    // refused instead of being sent as 10000, while -9999 gives 5 and just fits.
    if (n < 0 || static_cast<std::size_t>(n) > ProbeIntegerWidth) return std::nullopt;
    // The zeroed array supplies the NUL padding for shorter numbers.
    ProbeField field{};
    std::memcpy(field.data(), text, static_cast<std::size_t>(n));
    return field;
}

int decodeProbeInteger(const ProbeField& field) {
    char text[ProbeIntegerWidth + 1] = {};
    // The extra zero byte stops strtol when five digits fill the field. A field with no leading
    // number decodes to 0.
    std::memcpy(text, field.data(), ProbeIntegerWidth);
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

bool receiveWhole(platform::TcpSocket& socket, char* out, std::size_t length, std::uint64_t timeoutMs) {
    // Fixed once before the loop, so each piece that arrives leaves less time for the rest.
    const std::uint64_t deadline = platform::tickCount() + timeoutMs;
    std::size_t got = 0;
    while (got < length) {
        const std::uint64_t now = platform::tickCount();
        if (now >= deadline || !socket.setRecvTimeout(deadline - now)) return false;
        const ssize_t n = socket.recv(out + got, length - got);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<int> receiveProbeInteger(platform::TcpSocket& socket, std::uint64_t timeoutMs) {
    ProbeField field{};
    if (!receiveWhole(socket, field.data(), field.size(), timeoutMs)) return std::nullopt;
    return decodeProbeInteger(field);
}

bool sendProbeInteger(platform::TcpSocket& socket, int value) {
    const auto field = encodeProbeInteger(value);
    return field && socket.sendAll(field->data(), field->size());
}

}  // namespace tdv::refservice

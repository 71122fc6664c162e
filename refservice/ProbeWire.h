#pragma once
// The probe integer of the port-probe dialogue: a 5-byte field holding the
// number's decimal digits, followed by NUL bytes when it has fewer than five
// characters; a five-digit port fills the field and has no NUL.
#include "platform/Socket.h"

#include <array>
#include <cstdint>
#include <optional>

namespace tdv::refservice {

inline constexpr std::size_t ProbeIntegerWidth = 5;
using ProbeField = std::array<char, ProbeIntegerWidth>;

// Nothing when the value does not fit five characters (below -9999, above 99999).
std::optional<ProbeField> encodeProbeInteger(int value);
// Decimal text up to the first NUL or other non-digit, as the client's reader takes it.
int decodeProbeInteger(const ProbeField& field);

// Reads exactly `length` bytes, however the network splits them, all within
// timeoutMs (scaled); false on close, error or time-out.
bool receiveWhole(platform::TcpSocket& socket, char* out, std::size_t length, std::uint64_t timeoutMs);

std::optional<int> receiveProbeInteger(platform::TcpSocket& socket, std::uint64_t timeoutMs);
bool sendProbeInteger(platform::TcpSocket& socket, int value);

}  // namespace tdv::refservice

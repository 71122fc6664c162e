#pragma once
// How long one HTTP request of the client may take: a limit for the connect and one for
// the whole request, given in program time and turned into real time. Each is cut to
// what the caller's own deadline leaves, when it has one, and never falls below a small
// real-time floor, so that a request still has time to connect at all (also in loopback
// tests at tiny time scales).
#include "platform/Clock.h"

#include <cstdint>
#include <optional>

namespace tdv::service {

inline constexpr std::uint64_t RequestConnectLimitMs = 30'000;
inline constexpr std::uint64_t RequestTotalLimitMs = 120'000;
inline constexpr std::uint64_t RequestConnectFloorRealMs = 1'000;
inline constexpr std::uint64_t RequestTotalFloorRealMs = 2'000;

struct RequestTimeLimits {
    std::uint64_t connectRealMs = 0;
    std::uint64_t totalRealMs = 0;
};

// withinMs: program time left of the caller's deadline; nothing: no deadline of its own.
RequestTimeLimits requestTimeLimits(platform::Clock& clock, std::optional<std::uint64_t> withinMs = std::nullopt);

}  // namespace tdv::service

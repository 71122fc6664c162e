#pragma once
// The connectivity test that guards every request and every (re)connection: a plain
// TCP connection to the default service host, never to the optimal server.
#include <cstdint>

namespace tdv::service {

// True when a TCP connection to DefaultServiceHost (its ":port", else 80) can be opened.
// The name falls back to FallbackServiceAddress when it does not resolve. Blocking.
bool CheckServiceReachable();
// The same within a connect time-out of connectRealMs of real time.
bool CheckServiceReachable(std::uint64_t connectRealMs);

}  // namespace tdv::service

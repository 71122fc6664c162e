#pragma once
// One HTTP GET to a host outside the service (no reachability test, no service host),
// with the same conventions as the service's requests: HTTP/1.0, no caching, proxy from
// the environment, agent "Tolvane Dovrel", program-time limits and the stop flag.
#include "platform/Clock.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tdv::service {

// host: "host" or "host:port". At most maxBytes of the reply body; the rest is never
// read. Nothing when the request fails or the page answers with an error status. With
// withinMs the request ends within that much program time (never below a small floor).
std::optional<std::string> plainHttpGet(platform::Clock& clock, const std::string& host, const std::string& path,
                                        std::size_t maxBytes, std::optional<std::uint64_t> withinMs = std::nullopt);

}  // namespace tdv::service

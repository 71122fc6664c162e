#include "service/http/RequestTimeLimits.h"

#include <algorithm>

namespace tdv::service {

RequestTimeLimits requestTimeLimits(platform::Clock& clock, std::optional<std::uint64_t> withinMs) {
    const std::uint64_t within = withinMs.value_or(RequestTotalLimitMs);
    const std::uint64_t total = std::min(RequestTotalLimitMs, within);
    const std::uint64_t connect = std::min(RequestConnectLimitMs, total);
    RequestTimeLimits limits;
    limits.connectRealMs = std::max(clock.realMs(connect), RequestConnectFloorRealMs);
    limits.totalRealMs = std::max(clock.realMs(total), RequestTotalFloorRealMs);
    return limits;
}

}  // namespace tdv::service

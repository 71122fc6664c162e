#include "refservice/ServiceLimits.h"

#include <algorithm>
#include <thread>

namespace tdv::refservice {

std::size_t concurrentHashes(const ServiceLimits& limits) {
    if (limits.concurrentHashes > 0) return limits.concurrentHashes;
    return std::max(1u, std::thread::hardware_concurrency());
}

std::size_t mostWorkers(const ServiceLimits& limits) {
    return std::max<std::size_t>(limits.workers, 1) + concurrentHashes(limits) + limits.waitingHashes;
}

}  // namespace tdv::refservice

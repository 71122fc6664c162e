#pragma once
// How much of the service one client can hold, and for how long.
#include <cstddef>
#include <cstdint>

namespace tdv::refservice {

struct ServiceLimits {
    // Every connection holds a worker until its reply is written or its deadline
    // passes. 128 are always there, leaving the client pages answering while a
    // hundred connections stall; while all are busy more are started, up to one for
    // each login the hash gate (below) may hold besides, so that waiting logins
    // never take the workers that heartbeats and pages need.
    std::size_t workers = 128;
    std::uint64_t readTimeoutMs = 5000;       // each receive
    std::uint64_t writeTimeoutMs = 5000;      // each send
    // From taking up a connection to the last byte of its reply, handler included.
    std::uint64_t requestDeadlineMs = 30000;
    std::size_t listenBacklog = 1024;         // a burst of connections waits in the kernel, not in SYN retries

    // Password hashes (Argon2id, 64 MiB each) running at once, each in a hasher
    // process of its own, and logins that may wait for one, in arrival order; a
    // login beyond both is refused at once. 0 hashes: one per core. The waiting
    // ones are served well inside the request deadline.
    std::size_t concurrentHashes = 0;
    std::size_t waitingHashes = 2048;
};

// The number of hashes to run at once: the configured one, else one per core.
std::size_t concurrentHashes(const ServiceLimits& limits);
// The most workers there can be: the kept ones and one per login inside the hash gate.
std::size_t mostWorkers(const ServiceLimits& limits);

}  // namespace tdv::refservice

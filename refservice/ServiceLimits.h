#pragma once
// How much of the service one client can hold, and for how long.
#include <cstddef>
#include <cstdint>

namespace tdv::refservice {

struct ServiceLimits {
    // Every connection holds a worker until its reply is written or its deadline
    // passes. 128 leave the client pages answering while a hundred connections
    // stall, with the logins held to what the hash gate lets in (below).
    std::size_t workers = 128;
    std::uint64_t readTimeoutMs = 5000;       // each receive
    std::uint64_t writeTimeoutMs = 5000;      // each send
    // From taking up a connection to the last byte of its reply, handler included.
    std::uint64_t requestDeadlineMs = 30000;
    std::size_t listenBacklog = 1024;         // a burst of connections waits in the kernel, not in SYN retries

    // Password hashes (Argon2id, 64 MiB each) running at once, and logins that may
    // wait for one; a login beyond both is refused at once, so logins never take
    // the workers that heartbeats and pages need. 0 hashes: chosen from the cores.
    std::size_t concurrentHashes = 0;
    std::size_t waitingHashes = 16;
};

// The number of hashes to run at once: the configured one, else half the cores, 1 to 4.
std::size_t concurrentHashes(const ServiceLimits& limits);

}  // namespace tdv::refservice

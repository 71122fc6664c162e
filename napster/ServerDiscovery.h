#pragma once
// Choosing the Napster server to log in to. Two sources are used in turn: the
// redirector, which names one server per request, and the napigator server list, which
// fills a queue of servers to try one by one. A client behind a firewall only ever asks
// the redirector. Used under napsterLock; the queue has its own lock.
#include "napster/NapsterNeeds.h"
#include "napster/ServerList.h"

#include <optional>

namespace tdv::napster {

enum class ServerSource { None = 0, Redirector = 1, ServerList = 2 };

class ServerDiscovery {
public:
    ServerDiscovery(platform::Clock& clock, DeploymentSource deployment);

    // After a redirector choice the list is tried; after a list choice, or when the list
    // gave nothing, the redirector. The list's fetch and the redirector's dialogue each get
    // timeoutMs at most.
    std::optional<NapServer> pickServer(bool behindFirewall, std::uint64_t timeoutMs);
    // The head of the queue, fetching the list first (within timeoutMs) when the queue is empty.
    std::optional<NapServer> nextListedServer(std::uint64_t timeoutMs);

    ServerSource source() const { return source_; }
    const ServerQueue& queue() const { return queue_; }

private:
    platform::Clock& clock_;
    DeploymentSource deployment_;
    ServerQueue queue_;
    ServerSource source_ = ServerSource::None;
};

}  // namespace tdv::napster

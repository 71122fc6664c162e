/*
 * Picks the next server to log in to by alternating between two sources. source_ records which one
 * was used last and decides whose turn it is; as it starts at None, the first pick goes to the
 * redirector.
 */
#include "napster/ServerDiscovery.h"

#include "napster/Redirector.h"
#include "service/http/PlainHttpGet.h"

namespace tdv::napster {

ServerDiscovery::ServerDiscovery(platform::Clock& clock, DeploymentSource deployment)
    : clock_(clock), deployment_(std::move(deployment)) {}

std::optional<NapServer> ServerDiscovery::pickServer(bool behindFirewall, std::uint64_t timeoutMs) {
    if (!behindFirewall && source_ == ServerSource::Redirector) {
        if (auto listed = nextListedServer(timeoutMs)) {
            source_ = ServerSource::ServerList;
            return listed;
        }
    }
    // Set before the redirector is asked, so even a failed request gives the list the next turn.
    source_ = ServerSource::Redirector;
    return askRedirector(deployment_()->NapsterRedirectorHost, clock_, timeoutMs);
}

std::optional<NapServer> ServerDiscovery::nextListedServer(std::uint64_t timeoutMs) {
    // Servers left from an earlier fetch are used up before the list is fetched again.
    if (auto head = queue_.takeHead()) return head;
    const platform::HostPort host = platform::splitHostPort(deployment_()->NapigatorHost, NapigatorPort);
    const auto text = service::plainHttpGet(clock_, host.host + ":" + std::to_string(host.port), ServerListPath,
                                            MaxServerListBytes, timeoutMs);
    if (!text) return std::nullopt;
    for (NapServer& server : parseServerList(*text)) queue_.add(std::move(server));
    return queue_.takeHead();
}

}  // namespace tdv::napster

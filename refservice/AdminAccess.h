#pragma once
// Who may use the admin interface: a peer on the loopback network that shows
// the deployment's admin token.
#include <string>

namespace tdv::refservice {

// True for an IPv4 address in 127.0.0.0/8 (also written IPv4-mapped, "::ffff:127.x.y.z")
// and for the IPv6 loopback "::1". Anything that does not parse is not loopback.
bool isLoopbackAddress(const std::string& address);

// Constant-time comparison of the presented token with the configured one; an
// empty configured token never matches.
bool adminTokenMatches(const std::string& presented, const std::string& configured);

}  // namespace tdv::refservice

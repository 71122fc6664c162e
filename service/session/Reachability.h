#pragma once
// The connectivity test that guards every request and every (re)connection: a plain
// TCP connection to the default service host, never to the optimal server.
namespace tdv::service {

// True when a TCP connection to DefaultServiceHost (its ":port", else 80) can be opened.
// The name falls back to FallbackServiceAddress when it does not resolve. Blocking.
bool CheckServiceReachable();

}  // namespace tdv::service

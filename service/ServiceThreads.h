#pragma once
// Threads the session starts and forgets. They are counted so that exit and tests
// can wait for them once the stop flag is set.
#include <cstdint>
#include <functional>

namespace tdv::service {

void startServiceThread(std::function<void()> body);  // detached
int runningServiceThreads();
// Waits up to realMs (unscaled) for every service thread to end; true when none runs.
bool waitForServiceThreads(std::uint64_t realMs);

// Seeds the generator from the current time (each login does).
void seedRandom();
// A random whole number of seconds from 0 to 119: the wait before a reconnect.
int randomReconnectDelaySeconds();

}  // namespace tdv::service

#pragma once
// Termination signals (SIGTERM, SIGINT, SIGHUP) for a program that runs without a
// message loop: blocked in every thread, then taken by one waiting thread.
namespace tdv::platform {

// Call before any thread starts, so that every thread inherits the mask.
void blockTerminationSignals();
// Waits until one of them arrives; returns its number.
int waitForTerminationSignal();

}  // namespace tdv::platform

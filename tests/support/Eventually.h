#pragma once
// Waiting for something another thread or process does. The bound only guards against
// a hang; it is never part of what a test checks.
#include <chrono>
#include <functional>
#include <thread>

namespace tdv::test {

// Polls `done` every few milliseconds until it holds or boundMs pass; returns done().
inline bool eventually(const std::function<bool()>& done, int boundMs = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace tdv::test

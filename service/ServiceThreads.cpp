#include "service/ServiceThreads.h"

#include "platform/Clock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

namespace tdv::service {

namespace {
std::mutex countMutex;
std::condition_variable countChanged;
int running = 0;

std::mutex randomMutex;
std::mt19937 generator{5489u};
}  // namespace

void startServiceThread(std::function<void()> body) {
    {
        std::lock_guard<std::mutex> lock(countMutex);
        ++running;
    }
    try {
        std::thread([body = std::move(body)]() mutable {
            try {
                auto run = std::move(body);
                run();
            } catch (...) {
                // A worker never takes the process down; each routine handles its own errors.
            }
            std::lock_guard<std::mutex> lock(countMutex);
            --running;
            countChanged.notify_all();
        }).detach();
    } catch (...) {
        std::lock_guard<std::mutex> lock(countMutex);
        --running;
        countChanged.notify_all();
    }
}

int runningServiceThreads() {
    std::lock_guard<std::mutex> lock(countMutex);
    return running;
}

bool waitForServiceThreads(std::uint64_t realMs) {
    std::unique_lock<std::mutex> lock(countMutex);
    return countChanged.wait_for(lock, std::chrono::milliseconds(realMs), [] { return running == 0; });
}

void seedRandom() {
    std::lock_guard<std::mutex> lock(randomMutex);
    generator.seed(static_cast<std::uint32_t>(platform::wallClockSeconds()));
}

int randomReconnectDelaySeconds() {
    std::lock_guard<std::mutex> lock(randomMutex);
    return std::uniform_int_distribution<int>(0, 119)(generator);
}

}  // namespace tdv::service

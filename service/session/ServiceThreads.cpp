#include "service/session/ServiceThreads.h"

#include <chrono>
#include <thread>

namespace tdv::service {

void ServiceThreads::start(std::function<void()> body) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++running_;
    }
    const auto finished = [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
        changed_.notify_all();
    };
    try {
        std::thread([body = std::move(body), finished]() mutable {
            try {
                auto run = std::move(body);
                run();
            } catch (...) {
                // A worker never takes the process down; each routine handles its own errors.
            }
            finished();
        }).detach();
    } catch (...) {
        finished();
    }
}

int ServiceThreads::running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

bool ServiceThreads::waitForAll(std::uint64_t realMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(realMs), [this] { return running_ == 0; });
}

}  // namespace tdv::service

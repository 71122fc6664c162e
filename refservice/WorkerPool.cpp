#include "refservice/WorkerPool.h"

#include <algorithm>
#include <chrono>

namespace tdv::refservice {

namespace {

// How long a worker beyond the kept ones waits for a job before it ends.
constexpr std::chrono::seconds AddedWorkerIdle{10};

}  // namespace

WorkerPool::WorkerPool(std::size_t kept, std::size_t most)
    : kept_(std::max<std::size_t>(kept, 1)), most_(std::max(most, kept_)) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (std::size_t i = 0; i < kept_; ++i) {
        running_.emplace_back();
        running_.back() = std::thread(&WorkerPool::work, this, std::prev(running_.end()), true);
    }
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::enqueue(std::function<void()> job) {
    joinRetired();
    std::lock_guard<std::mutex> guard(mutex_);
    if (ending_) return;
    jobs_.push_back(std::move(job));
    if (idle_ < jobs_.size() && running_.size() < most_) {
        // The new worker takes the lock first thing, so its own place is in the list by then.
        running_.emplace_back();
        running_.back() = std::thread(&WorkerPool::work, this, std::prev(running_.end()), false);
    }
    wake_.notify_one();
}

void WorkerPool::shutdown() {
    std::list<std::thread> all;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ending_ = true;
        all.splice(all.end(), running_);
        all.splice(all.end(), retired_);
    }
    wake_.notify_all();
    for (auto& t : all)
        if (t.joinable()) t.join();
}

std::size_t WorkerPool::threads() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return running_.size();
}

void WorkerPool::joinRetired() {
    std::list<std::thread> done;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        done.splice(done.end(), retired_);
    }
    for (auto& t : done) t.join();
}

void WorkerPool::work(std::list<std::thread>::iterator self, bool kept) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idle_;
        bool timedOut = false;
        if (kept) {
            wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
        } else {
            timedOut = !wake_.wait_for(lock, AddedWorkerIdle, [this] { return ending_ || !jobs_.empty(); });
        }
        --idle_;
        if (jobs_.empty()) {
            if (ending_) return;
            if (timedOut) {
                // Not joined by the pool while it ends: shutdown() has moved every thread out.
                retired_.splice(retired_.end(), running_, self);
                return;
            }
            continue;
        }
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

}  // namespace tdv::refservice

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
    for (std::size_t i = 0; i < kept_; ++i) start(nullptr, true);
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::start(std::function<void()> first, bool kept) {
    running_.push_back(std::make_unique<Worker>());
    Worker& w = *running_.back();
    w.kept = kept;
    w.job = std::move(first);
    // The worker takes the lock first thing, so its place in the list is set by then.
    w.thread = std::thread(&WorkerPool::work, this, std::ref(w), std::prev(running_.end()));
}

void WorkerPool::enqueue(std::function<void()> job) {
    joinRetired();
    std::lock_guard<std::mutex> guard(mutex_);
    if (ending_) return;
    if (!idle_.empty()) {
        Worker* w = idle_.back();
        idle_.pop_back();
        w->job = std::move(job);
        w->wake.notify_one();
    } else if (running_.size() < most_) {
        start(std::move(job), false);
    } else {
        jobs_.push_back(std::move(job));
    }
}

void WorkerPool::shutdown() {
    Workers all;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ending_ = true;
        for (Worker* w : idle_) w->wake.notify_one();
        all.splice(all.end(), running_);
        all.splice(all.end(), retired_);
    }
    for (auto& w : all)
        if (w->thread.joinable()) w->thread.join();
}

std::size_t WorkerPool::threads() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return running_.size();
}

void WorkerPool::joinRetired() {
    Workers done;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        done.splice(done.end(), retired_);
    }
    for (auto& w : done) w->thread.join();
}

void WorkerPool::work(Worker& self, Workers::iterator place) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!self.job && !jobs_.empty()) {
            self.job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        if (!self.job) {
            if (ending_) return;
            idle_.push_back(&self);
            auto handed = [&] { return self.job || ending_; };
            if (self.kept) {
                self.wake.wait(lock, handed);
            } else if (!self.wake.wait_for(lock, AddedWorkerIdle, handed)) {
                idle_.erase(std::find(idle_.begin(), idle_.end(), &self));
                // shutdown() has not run (ending_ is false), so the place is still in running_.
                retired_.splice(retired_.end(), running_, place);
                return;
            }
            if (!self.job) {  // ending; whoever hands a job takes the worker off the idle list
                idle_.erase(std::find(idle_.begin(), idle_.end(), &self));
                return;
            }
        }
        std::function<void()> job = std::move(self.job);
        self.job = nullptr;
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
    }
}

}  // namespace tdv::refservice

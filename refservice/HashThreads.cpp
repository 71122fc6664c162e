#include "refservice/HashThreads.h"

#include "platform/ThreadPriority.h"

#include <algorithm>

namespace tdv::refservice {

HashThreads::HashThreads(std::size_t count) {
    for (std::size_t i = 0; i < std::max<std::size_t>(count, 1); ++i) threads_.emplace_back([this] { serve(); });
}

HashThreads::~HashThreads() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ending_ = true;
    }
    queued_.notify_all();
    for (auto& t : threads_) t.join();
}

void HashThreads::run(const std::function<void()>& job) {
    Job j{&job};
    std::unique_lock<std::mutex> lock(mutex_);
    jobs_.push_back(&j);
    queued_.notify_one();
    finished_.wait(lock, [&] { return j.done; });
}

void HashThreads::serve() {
    platform::yieldPriorityToOthers();  // a refusal leaves the hash at normal priority, slower pages only
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        Job* j = jobs_.front();
        jobs_.pop_front();
        lock.unlock();
        try {
            (*j->work)();
        } catch (...) {
            // The job reports its own outcome; one that failed has left it unset.
        }
        lock.lock();
        j->done = true;
        finished_.notify_all();
    }
}

}  // namespace tdv::refservice

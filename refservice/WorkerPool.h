#pragma once
// The HTTP workers: a fixed number always there, more started while every one is
// busy (a burst of logins, each waiting for a password hash, must not hold up the
// heartbeats behind it), up to a ceiling; the added ones end after a while idle.
#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace tdv::refservice {

class WorkerPool : public httplib::TaskQueue {
public:
    WorkerPool(std::size_t kept, std::size_t most);
    ~WorkerPool() override;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void enqueue(std::function<void()> job) override;
    // Runs what is queued, then ends every worker.
    void shutdown() override;

    std::size_t threads() const;

private:
    void work(std::list<std::thread>::iterator self, bool kept);
    void joinRetired();

    const std::size_t kept_;
    const std::size_t most_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::list<std::thread> running_;
    std::list<std::thread> retired_;  // ended on their own, to be joined
    std::size_t idle_ = 0;
    bool ending_ = false;
};

}  // namespace tdv::refservice

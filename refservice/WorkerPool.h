#pragma once
// The HTTP workers: a fixed number always there, more started while every one is
// busy (a burst of logins, each waiting for a password hash, must not hold up the
// heartbeats behind it), up to a ceiling; the added ones end after a while idle.
// A job goes straight to an idle worker, each waiting on its own signal.
#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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
    struct Worker {
        std::thread thread;
        std::condition_variable wake;
        std::function<void()> job;  // handed over while idle
        bool kept = false;
    };
    using Workers = std::list<std::unique_ptr<Worker>>;

    void start(std::function<void()> first, bool kept);  // with the lock held
    void work(Worker& self, Workers::iterator place);
    void joinRetired();

    const std::size_t kept_;
    const std::size_t most_;
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;  // waiting while no worker is idle and none may start
    Workers running_;
    Workers retired_;            // ended on their own, to be joined
    std::vector<Worker*> idle_;  // the last to become idle is woken first
    bool ending_ = false;
};

}  // namespace tdv::refservice

#pragma once
// The threads password hashes run on: one per place in the hash gate, each at a
// priority below the workers', so that pages needing no hash (heartbeats) are
// answered at once while a burst of logins keeps every core hashing.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tdv::refservice {

class HashThreads {
public:
    explicit HashThreads(std::size_t count);
    ~HashThreads();
    HashThreads(const HashThreads&) = delete;
    HashThreads& operator=(const HashThreads&) = delete;

    // Runs `job` on one of the threads and returns when it has run.
    void run(const std::function<void()>& job);

private:
    struct Job {
        const std::function<void()>* work;
        bool done = false;
    };
    void serve();

    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable finished_;
    std::deque<Job*> jobs_;
    bool ending_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace tdv::refservice

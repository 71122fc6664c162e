// The HTTP workers: jobs beyond the kept workers start more, up to the ceiling, and
// every queued job runs before the pool ends.
#include "refservice/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tdv::refservice::test {
namespace {

// Jobs that wait until released, so that each holds its worker.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> entered{0};
    void wait() {
        ++entered;
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return open; });
    }
    void release() {
        std::lock_guard<std::mutex> guard(mutex);
        open = true;
        cv.notify_all();
    }
};

TEST(WorkerPool, BusyWorkersMakeRoomForMoreUpToTheCeilingAndTheRestWait) {
    Gate gate;
    std::atomic<int> done{0};
    {
        WorkerPool pool(2, 4);
        EXPECT_EQ(pool.threads(), 2u);
        for (int i = 0; i < 6; ++i)
            pool.enqueue([&] {
                gate.wait();
                ++done;
            });
        while (gate.entered.load() < 4) std::this_thread::yield();
        EXPECT_EQ(pool.threads(), 4u) << "two added, no more";
        EXPECT_EQ(gate.entered.load(), 4) << "the fifth and sixth wait for a worker";
        gate.release();
        pool.shutdown();
    }
    EXPECT_EQ(done.load(), 6) << "queued jobs run before the pool ends";
}

TEST(WorkerPool, AnIdleWorkerTakesTheNextJob) {
    WorkerPool pool(1, 1);
    std::atomic<int> done{0};
    for (int i = 0; i < 100; ++i) pool.enqueue([&] { ++done; });
    pool.shutdown();
    EXPECT_EQ(done.load(), 100);
    EXPECT_EQ(pool.threads(), 0u);
}

}  // namespace
}  // namespace tdv::refservice::test

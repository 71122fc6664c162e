// The threads of accepted connections at the end of the program: a thread blocked on its
// socket is woken by the shutdown and joined; one that waits on something else is left
// to the process's end, and nothing starts afterwards.
#include "transfer/protocol/ConnectionThreads.h"

#include "Loopback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace tdv::transfer {
namespace {

TEST(ConnectionThreads, AtExitThoseOnTheirSocketsAreJoinedTheOthersLeftAndNoneStarts) {
    auto pair = test::makeLoopbackPair();
    ASSERT_TRUE(pair.near.valid());
    ConnectionThreads threads;
    std::atomic<bool> tracked{false};
    std::atomic<bool> readerReturned{false};
    threads.start([&] {
        const ConnectionThreads::Tracked t(threads, pair.near);
        tracked = true;
        char byte;
        pair.near.recv(&byte, 1);  // the peer never sends: only the shutdown ends it
        readerReturned = true;
    });
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto stuck = std::make_shared<std::atomic<bool>>(false);
    threads.start([released, stuck] {
        released.wait();  // waits on no socket
        *stuck = true;
    });
    while (!tracked) std::this_thread::yield();

    threads.endAtExit(50);
    EXPECT_TRUE(readerReturned) << "the thread on its socket was woken and joined";
    EXPECT_FALSE(*stuck);
    bool ranAfterTheEnd = false;
    threads.start([&] { ranAfterTheEnd = true; });
    EXPECT_EQ(threads.running(), 0u) << "nothing is started after the end";
    release.set_value();  // the thread left running ends by itself, touching nothing of `threads`
    while (!*stuck) std::this_thread::yield();
    EXPECT_FALSE(ranAfterTheEnd);
}

}  // namespace
}  // namespace tdv::transfer

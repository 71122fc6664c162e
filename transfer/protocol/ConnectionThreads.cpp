/*
 * Runs each connection's work on its own thread and keeps a list entry for it until the thread is
 * joined or detached. A thread sets its done flag after its work is destroyed; reapFinished()
 * polls that flag, and endAtExit() waits on it through the shared Ends. The list, the tracked
 * sockets and ending_ are guarded by mutex_, so a socket is shut down whichever comes first, its
 * registration or the end.
 */
#include "transfer/protocol/ConnectionThreads.h"

namespace tdv::transfer {

void ConnectionThreads::start(std::function<void()> body) {
    // Has to run before the lock below is taken, since it locks the same non-recursive mutex.
    reapFinished();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard<std::mutex> g(mutex_);
    if (ending_) return;
    // The work (and whatever it holds, a transfer record among them) is gone before the
    // thread counts as done, so nothing it held outlives endAll().
    threads_.push_back({std::thread([body = std::move(body), done, ends = ends_]() mutable {
                            {
                                auto work = std::move(body);
                                work();
                            }
                            // Held while the flag is set, so the notification cannot fall between
                            // endAtExit()'s check of the flag and its sleep.
                            std::lock_guard<std::mutex> g(ends->mutex);
                            *done = true;
                            ends->ended.notify_all();
                        }),
                        done});
}

void ConnectionThreads::reapFinished() {
    std::list<Entry> finished;
    {
        std::lock_guard<std::mutex> g(mutex_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            auto next = std::next(it);
            if (it->done->load()) finished.splice(finished.end(), threads_, it);
            it = next;
        }
    }
    for (auto& e : finished) e.thread.join();
}

std::list<ConnectionThreads::Entry> ConnectionThreads::takeAllForTheEnd() {
    std::list<Entry> all;
    std::lock_guard<std::mutex> g(mutex_);
    ending_ = true;
    for (platform::TcpSocket* s : sockets_) s->shutdown();
    all.swap(threads_);
    return all;
}

void ConnectionThreads::endAll() {
    // The joins run with mutex_ released, because a thread needs that mutex in ~Tracked() before
    // it can finish.
    for (auto& e : takeAllForTheEnd()) e.thread.join();
}

void ConnectionThreads::endAtExit(std::uint64_t realMs) {
    std::list<Entry> all = takeAllForTheEnd();
    // One deadline covers the whole list: with realMs 1000, three stuck threads cost about one
    // second together, not three.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    for (auto& e : all) {
        bool ended;
        {
            std::unique_lock<std::mutex> g(ends_->mutex);
            ended = ends_->ended.wait_until(g, deadline, [&] { return e.done->load(); });
        }
        if (ended)
            e.thread.join();
        else
            e.thread.detach();
    }
}

std::size_t ConnectionThreads::running() {
    std::lock_guard<std::mutex> g(mutex_);
    std::size_t n = 0;
    for (const auto& e : threads_) n += !e.done->load();
    return n;
}

ConnectionThreads::Tracked::Tracked(ConnectionThreads& threads, platform::TcpSocket& socket)
    : threads_(threads), socket_(socket) {
    std::lock_guard<std::mutex> g(threads_.mutex_);
    // A socket registered after the end began has missed the shutdown loop, so it is shut down
    // here.
    if (threads_.ending_) socket_.shutdown();
    threads_.sockets_.insert(&socket_);
}

ConnectionThreads::Tracked::~Tracked() {
    std::lock_guard<std::mutex> g(threads_.mutex_);
    threads_.sockets_.erase(&socket_);
}

}  // namespace tdv::transfer

#include "transfer/protocol/ConnectionThreads.h"

namespace tdv::transfer {

void ConnectionThreads::start(std::function<void()> body) {
    reapFinished();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard<std::mutex> g(mutex_);
    if (ending_) return;
    // The work (and whatever it holds, a transfer record among them) is gone before the
    // thread counts as done, so nothing it held outlives endAll().
    threads_.push_back({std::thread([body = std::move(body), done]() mutable {
                            {
                                auto work = std::move(body);
                                work();
                            }
                            *done = true;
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

void ConnectionThreads::endAll() {
    std::list<Entry> all;
    {
        std::lock_guard<std::mutex> g(mutex_);
        ending_ = true;
        for (platform::TcpSocket* s : sockets_) s->shutdown();
        all.swap(threads_);
    }
    for (auto& e : all) e.thread.join();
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
    if (threads_.ending_) socket_.shutdown();
    threads_.sockets_.insert(&socket_);
}

ConnectionThreads::Tracked::~Tracked() {
    std::lock_guard<std::mutex> g(threads_.mutex_);
    threads_.sockets_.erase(&socket_);
}

}  // namespace tdv::transfer

#pragma once
// The threads that serve accepted connections. Each runs on its own; finished ones are
// joined as new ones start, and endAll() wakes every one still blocked on its socket and
// waits for all, so nothing outlives the listener that started it.
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/Socket.h"

namespace tdv::transfer {

class ConnectionThreads {
public:
    ConnectionThreads() = default;
    ~ConnectionThreads() { endAll(); }
    ConnectionThreads(const ConnectionThreads&) = delete;
    ConnectionThreads& operator=(const ConnectionThreads&) = delete;

    // Runs body on a new thread; after endAll() it is dropped instead.
    void start(std::function<void()> body);
    // Shuts every tracked connection down and joins every thread.
    void endAll();
    std::size_t running();

    // Held by a connection's thread while its socket is open, so endAll() can wake it.
    class Tracked {
    public:
        Tracked(ConnectionThreads& threads, platform::TcpSocket& socket);
        ~Tracked();
        Tracked(const Tracked&) = delete;
        Tracked& operator=(const Tracked&) = delete;

    private:
        ConnectionThreads& threads_;
        platform::TcpSocket& socket_;
    };

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void reapFinished();

    std::mutex mutex_;
    std::list<Entry> threads_;
    std::set<platform::TcpSocket*> sockets_;
    bool ending_ = false;
};

}  // namespace tdv::transfer

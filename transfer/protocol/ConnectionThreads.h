#pragma once
// The threads that serve accepted connections. Each runs on its own; finished ones are
// joined as new ones start, and endAll() wakes every one still blocked on its socket and
// waits for all, so nothing outlives the listener that started it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/Socket.h"

namespace tdv::transfer {

// How long the end of the program waits for one set of connection threads to return once
// their sockets are shut down (real time).
inline constexpr std::uint64_t ConnectionThreadsExitWaitMs = 1000;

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
    // The end of the program: shuts every tracked connection down, joins the threads that
    // end within realMs and lets the others go with the process (detached), so the exit
    // never waits long for a thread that is not blocked on its socket. Nothing starts
    // afterwards.
    void endAtExit(std::uint64_t realMs);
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
    // Shared with the threads, so that one left running past endAtExit() never touches
    // this object.
    struct Ends {
        std::mutex mutex;
        std::condition_variable ended;
    };
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void reapFinished();
    std::list<Entry> takeAllForTheEnd();

    std::mutex mutex_;
    const std::shared_ptr<Ends> ends_ = std::make_shared<Ends>();
    std::list<Entry> threads_;
    std::set<platform::TcpSocket*> sockets_;
    bool ending_ = false;
};

}  // namespace tdv::transfer

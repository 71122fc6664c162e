#pragma once
// cpp-httplib's server with the service's own connection handling: a worker pool
// that grows while a burst is served (WorkerPool), one request per connection, every connection on a deadline
// (RequestStream), and a stop that also ends the connections still open.
#include "platform/Socket.h"
#include "refservice/ServiceLimits.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tdv::refservice {

class HttpService : public httplib::Server {
public:
    explicit HttpService(const ServiceLimits& limits);
    ~HttpService() override;

    // Before listening: connections whose request begins with `requestStart` wait in
    // arrival order, at most `waiting` of them, for `threads` threads of their own
    // instead of holding workers while they wait (logins, each a password hash); one
    // beyond goes to the workers as any other.
    void setSideLane(const std::string& requestStart, std::size_t threads, std::size_t waiting);

    // Binds to host:port (0: any free port) and listens; the port, or -1 with `error` set.
    int bindListening(const std::string& host, int port, std::string& error);
    // Lets the kernel queue up to the configured backlog of connections on the
    // bound socket (httplib listens with a backlog of 5).
    bool widenBacklog();
    // Refuses a body over maxBytes from its declared Content-Length with 413, before any of
    // it is read (httplib would read, and drop, the whole declared body first).
    void limitBodies(std::size_t maxBytes);
    // Shuts down every connection being served and closes those taken up later.
    void endConnections();
    // Stops the accept loop running on another thread (runEnded turns true when it has
    // returned) and ends the connections; host and port are where it listens.
    void stopServing(const std::atomic<bool>& runEnded, const std::string& host, int port);

private:
    struct SideLane {
        std::string requestStart;
        std::size_t waiting = 0;
        std::mutex mutex;
        std::condition_variable queued;
        std::deque<socket_t> sockets;
        bool ending = false;
        std::mutex ender;  // one ending at a time: a stop from another thread and the destructor
        std::vector<std::thread> threads;
    };

    bool process_and_close_socket(socket_t sock) override;
    // Whether the connection is shut down by endConnections(); false once ending.
    bool track(platform::TcpSocket& socket);
    void untrack(platform::TcpSocket& socket);
    // Serves the one request of a connection taken up now.
    bool serve(platform::TcpSocket& socket);
    // Queues the connection for the side lane when its request is one of the lane's.
    bool queueForSideLane(platform::TcpSocket& socket);
    void serveSideLane();
    void endSideLane();

    const ServiceLimits limits_;
    std::mutex connectionsMutex_;
    std::set<platform::TcpSocket*> connections_;
    bool ending_ = false;
    std::size_t maxBodyBytes_ = 0;
    std::unique_ptr<SideLane> lane_;
};

}  // namespace tdv::refservice

#pragma once
// cpp-httplib's server with the service's own connection handling: a worker pool
// that grows while a burst is served (WorkerPool), one request per connection, every connection on a deadline
// (RequestStream), and a stop that also ends the connections still open.
#include "platform/Socket.h"
#include "refservice/ServiceLimits.h"

#include <httplib.h>

#include <mutex>
#include <atomic>
#include <set>
#include <string>

namespace tdv::refservice {

class HttpService : public httplib::Server {
public:
    explicit HttpService(const ServiceLimits& limits);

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
    bool process_and_close_socket(socket_t sock) override;

    const ServiceLimits limits_;
    std::mutex connectionsMutex_;
    std::set<platform::TcpSocket*> connections_;
    bool ending_ = false;
    std::size_t maxBodyBytes_ = 0;
};

}  // namespace tdv::refservice

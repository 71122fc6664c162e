#include "refservice/HttpService.h"

#include <chrono>
#include <thread>

#include "platform/Clock.h"
#include "refservice/RequestStream.h"

namespace tdv::refservice {

HttpService::HttpService(const ServiceLimits& limits) : limits_(limits) {
    const std::size_t workers = limits_.workers > 0 ? limits_.workers : 1;
    new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    // httplib's default also sets SO_REUSEPORT, with which a second service started on the
    // same address would bind too and take half of the first one's connections.
    set_socket_options([](socket_t sock) {
        platform::TcpSocket socket(sock);
        socket.setRebindable();
        socket.release();
    });
}

int HttpService::bindListening(const std::string& host, int port, std::string& error) {
    const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
    if (bound < 0) error = "cannot listen on " + host + ":" + std::to_string(port);
    return bound;
}

bool HttpService::widenBacklog() {
    // listen() again on a listening socket only changes its backlog.
    platform::TcpSocket listener(svr_sock_.load());
    const bool ok = listener.listen(static_cast<int>(limits_.listenBacklog));
    listener.release();
    return ok;
}

void HttpService::endConnections() {
    std::lock_guard<std::mutex> guard(connectionsMutex_);
    ending_ = true;
    for (platform::TcpSocket* s : connections_) s->shutdown();
}

bool HttpService::process_and_close_socket(socket_t sock) {
    platform::TcpSocket socket(sock);
    {
        std::lock_guard<std::mutex> guard(connectionsMutex_);
        if (ending_) return false;
        connections_.insert(&socket);
    }
    RequestStream stream(socket, limits_.readTimeoutMs, limits_.writeTimeoutMs,
                         platform::tickCount() + limits_.requestDeadlineMs);
    // One request per connection: the client speaks HTTP/1.0, and a kept-alive
    // connection would hold its worker between requests.
    bool closed = false;
    const bool served = process_request(stream, true, closed, nullptr);
    {
        std::lock_guard<std::mutex> guard(connectionsMutex_);
        connections_.erase(&socket);
    }
    return served;
}

void HttpService::stopServing(const std::atomic<bool>& runEnded, const std::string& host, int port) {
    // httplib ignores a stop that comes before its accept loop is running.
    while (!is_running() && !runEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop();
    endConnections();
    // A loop that was just entering accept() misses the stop: a connection wakes it to see it.
    for (int i = 0; !runEnded && i < 500; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (runEnded) break;
        platform::TcpSocket nudge;
        nudge.connect(host == "0.0.0.0" ? "127.0.0.1" : host, static_cast<std::uint16_t>(port));
    }
}

}  // namespace tdv::refservice

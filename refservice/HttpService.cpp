#include "refservice/HttpService.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/Clock.h"
#include "refservice/RequestStream.h"
#include "refservice/WorkerPool.h"

namespace tdv::refservice {

namespace {

// Set while the connection served on this thread had its body refused unread.
thread_local bool bodyLeftUnread = false;

// A refused body is still on its way. Closing on it would reset the connection and could
// take the 413 with it before the client reads it, so at most the body limit's worth is
// taken and dropped, for a moment, before the close.
void dropUnreadBody(platform::TcpSocket& socket, std::size_t maxBytes) {
    constexpr std::uint64_t QuietMs = 200, LongestMs = 2000;
    char sink[16384];
    std::size_t dropped = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(LongestMs);
    while (dropped <= maxBytes && std::chrono::steady_clock::now() < end && socket.readableWithin(QuietMs)) {
        const ssize_t n = socket.recv(sink, sizeof sink);
        if (n <= 0) break;
        dropped += static_cast<std::size_t>(n);
    }
}

}  // namespace

HttpService::HttpService(const ServiceLimits& limits) : limits_(limits) {
    new_task_queue = [this] { return new WorkerPool(limits_.workers, mostWorkers(limits_)); };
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

void HttpService::limitBodies(std::size_t maxBytes) {
    set_payload_max_length(maxBytes);
    maxBodyBytes_ = maxBytes;
    set_pre_routing_handler([maxBytes](const httplib::Request& req, httplib::Response& res) {
        auto refuse = [&](int status, const char* text) {
            res.status = status;
            res.set_content(text, "text/plain");
            bodyLeftUnread = true;
            return HandlerResponse::Handled;
        };
        if (!req.has_header("Content-Length")) return HandlerResponse::Unhandled;
        const std::string declared = req.get_header_value("Content-Length");
        std::uint64_t length = 0;
        const bool decimal = !declared.empty() && declared.size() <= 19 &&
                             declared.find_first_not_of("0123456789") == std::string::npos;
        if (decimal) length = std::stoull(declared);
        if (!decimal) return refuse(400, "bad Content-Length");
        if (length > maxBytes) return refuse(413, "request body too large");
        return HandlerResponse::Unhandled;
    });
}

void HttpService::endConnections() {
    std::lock_guard<std::mutex> guard(connectionsMutex_);
    ending_ = true;
    for (platform::TcpSocket* s : connections_) s->shutdown();
}

HttpService::~HttpService() { endSideLane(); }

void HttpService::setSideLane(const std::string& requestStart, std::size_t threads, std::size_t waiting) {
    lane_ = std::make_unique<SideLane>();
    lane_->requestStart = requestStart;
    lane_->waiting = waiting;
    for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i)
        lane_->threads.emplace_back([this] { serveSideLane(); });
}

bool HttpService::process_and_close_socket(socket_t sock) {
    platform::TcpSocket socket(sock);
    if (!track(socket)) return false;
    // Tracked while it waits for its first bytes too, so a stop ends that wait.
    const bool queued = lane_ && queueForSideLane(socket);
    untrack(socket);
    return queued || serve(socket);
}

bool HttpService::track(platform::TcpSocket& socket) {
    std::lock_guard<std::mutex> guard(connectionsMutex_);
    if (ending_) return false;
    connections_.insert(&socket);
    return true;
}

void HttpService::untrack(platform::TcpSocket& socket) {
    std::lock_guard<std::mutex> guard(connectionsMutex_);
    connections_.erase(&socket);
}

bool HttpService::serve(platform::TcpSocket& socket) {
    if (!track(socket)) return false;
    RequestStream stream(socket, limits_.readTimeoutMs, limits_.writeTimeoutMs,
                         platform::tickCount() + limits_.requestDeadlineMs);
    // One request per connection: the client speaks HTTP/1.0, and a kept-alive
    // connection would hold its worker between requests.
    bool closed = false;
    bodyLeftUnread = false;
    const bool served = process_request(stream, true, closed, nullptr);
    if (bodyLeftUnread) dropUnreadBody(socket, maxBodyBytes_);
    untrack(socket);
    return served;
}

bool HttpService::queueForSideLane(platform::TcpSocket& socket) {
    const std::string& start = lane_->requestStart;
    std::string head(start.size(), '\0');
    // Waits no longer than the first receive of the request would.
    if (socket.peekWithin(head.data(), head.size(), limits_.readTimeoutMs) != head.size() || head != start)
        return false;
    std::lock_guard<std::mutex> guard(lane_->mutex);
    if (lane_->ending || lane_->sockets.size() >= lane_->waiting) return false;
    lane_->sockets.push_back(socket.release());
    lane_->queued.notify_one();
    return true;
}

void HttpService::serveSideLane() {
    std::unique_lock<std::mutex> lock(lane_->mutex);
    for (;;) {
        lane_->queued.wait(lock, [this] { return lane_->ending || !lane_->sockets.empty(); });
        if (lane_->ending) return;
        platform::TcpSocket socket(lane_->sockets.front());
        lane_->sockets.pop_front();
        lock.unlock();
        serve(socket);
        socket.close();
        lock.lock();
    }
}

void HttpService::endSideLane() {
    if (!lane_) return;
    std::lock_guard<std::mutex> ending(lane_->ender);
    std::deque<socket_t> left;
    {
        std::lock_guard<std::mutex> guard(lane_->mutex);
        lane_->ending = true;
        left.swap(lane_->sockets);
        lane_->queued.notify_all();
    }
    for (socket_t s : left) platform::TcpSocket(s).close();
    for (auto& t : lane_->threads)
        if (t.joinable()) t.join();
}

void HttpService::stopServing(const std::atomic<bool>& runEnded, const std::string& host, int port) {
    // httplib ignores a stop that comes before its accept loop is running.
    while (!is_running() && !runEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop();
    endConnections();
    endSideLane();
    // A loop that was just entering accept() misses the stop: a connection wakes it to see it.
    for (int i = 0; !runEnded && i < 500; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (runEnded) break;
        platform::TcpSocket nudge;
        nudge.connect(host == "0.0.0.0" ? "127.0.0.1" : host, static_cast<std::uint16_t>(port));
    }
}

}  // namespace tdv::refservice

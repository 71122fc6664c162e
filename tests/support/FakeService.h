#pragma once
// An in-process stand-in for the service on 127.0.0.1 and an ephemeral port. Every
// request is kept in arrival order; replies come from per-page scripts or handlers,
// with the status a test chooses per page or for all of them. A page can be held
// unanswered, and replies can be cut off so that the transfer itself fails.
#include "support/Eventually.h"
#include "support/HttpServerThread.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tdv::test {

struct SeenRequest {
    std::string method;
    std::string path;
    std::string target;  // path with query
    std::string body;
    std::string version;
    std::multimap<std::string, std::string, httplib::detail::ci> headers;

    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// One ordered log shared by fakes, so tests can assert on the order of events.
class EventLog {
public:
    void add(const std::string& event) {
        std::lock_guard<std::mutex> g(m_);
        events_.push_back(event);
    }
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> g(m_);
        return events_;
    }
    int count(const std::string& event) const {
        std::lock_guard<std::mutex> g(m_);
        int n = 0;
        for (const auto& e : events_) n += e == event;
        return n;
    }
    // True when the nth occurrence of `first` came before the mth of `second`; false
    // when either is missing, so an ordering check cannot pass on an event that never came.
    bool before(const std::string& first, const std::string& second, int nthFirst = 0, int nthSecond = 0) const {
        const int a = indexOf(first, nthFirst), b = indexOf(second, nthSecond);
        return a >= 0 && b >= 0 && a < b;
    }
    // Index of the nth (0-based) occurrence, or -1.
    int indexOf(const std::string& event, int nth = 0) const {
        std::lock_guard<std::mutex> g(m_);
        for (std::size_t i = 0; i < events_.size(); ++i)
            if (events_[i] == event && nth-- == 0) return static_cast<int>(i);
        return -1;
    }

private:
    mutable std::mutex m_;
    std::vector<std::string> events_;
};

class FakeService {
public:
    // port 0: an ephemeral one.
    explicit FakeService(EventLog* log = nullptr, std::string name = {}, int port = 0)
        : log_(log), name_(std::move(name)) {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
        server_.Get(".*", handler);
        server_.Post(".*", handler);
        if (port == 0)
            port_ = server_.bind_to_any_port("127.0.0.1");
        else
            port_ = server_.bind_to_port("127.0.0.1", port) ? port : -1;
        runner_.start(port_);
    }
    ~FakeService() {
        release();
        runner_.stop();
    }

    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    // Replies for a page, used in order; the last one repeats. Pages without one answer "Ok".
    void script(const std::string& path, std::vector<std::string> replies) {
        std::lock_guard<std::mutex> g(m_);
        scripts_[path] = std::deque<std::string>(replies.begin(), replies.end());
    }
    // A reply computed per request.
    void handle(const std::string& path, std::function<std::string(const httplib::Request&)> fn) {
        std::lock_guard<std::mutex> g(m_);
        handlers_[path] = std::move(fn);
    }
    void status(const std::string& path, int code) {
        std::lock_guard<std::mutex> g(m_);
        statuses_[path] = code;
    }
    // The status of every page without one of its own.
    void statusForAll(int code) { defaultStatus_ = code; }
    // Every reply cut off after its headers: the transfer itself fails.
    void setBroken(bool on) { broken_ = on; }
    // Answers the page with a redirect to `location`.
    void redirect(const std::string& path, const std::string& location, int code = 302) {
        std::lock_guard<std::mutex> g(m_);
        statuses_[path] = code;
        locations_[path] = location;
    }

    // Requests to `path` are held unanswered until release(), so a test can act while
    // the client waits inside a send.
    void holdRequestsTo(const std::string& path) {
        std::lock_guard<std::mutex> g(m_);
        heldPath_ = path;
    }
    // True once a held request waits (bounded, against a hang).
    bool waitForHeldRequest() {
        std::unique_lock<std::mutex> g(m_);
        return changed_.wait_for(g, std::chrono::seconds(30), [this] { return heldCount_ > 0; });
    }
    void release() {
        std::lock_guard<std::mutex> g(m_);
        heldPath_.clear();
        changed_.notify_all();
    }

    std::vector<SeenRequest> requests(const std::string& path = {}) const {
        std::lock_guard<std::mutex> g(m_);
        std::vector<SeenRequest> out;
        for (const auto& r : seen_)
            if (path.empty() || r.path == path) out.push_back(r);
        return out;
    }
    int count(const std::string& path) const { return static_cast<int>(requests(path).size()); }
    void clear() {
        std::lock_guard<std::mutex> g(m_);
        seen_.clear();
    }

private:
    void serve(const httplib::Request& req, httplib::Response& res) {
        std::string reply = "Ok";
        std::function<std::string(const httplib::Request&)> fn;
        int code = defaultStatus_.load();
        std::string location;
        {
            std::unique_lock<std::mutex> g(m_);
            seen_.push_back({req.method, req.path, req.target, req.body, req.version, req.headers});
            if (req.path == heldPath_) {
                ++heldCount_;
                changed_.notify_all();
                changed_.wait(g, [this] { return heldPath_.empty(); });
            }
            if (auto st = statuses_.find(req.path); st != statuses_.end()) code = st->second;
            if (auto l = locations_.find(req.path); l != locations_.end()) location = l->second;
            if (auto h = handlers_.find(req.path); h != handlers_.end()) {
                fn = h->second;
            } else if (auto s = scripts_.find(req.path); s != scripts_.end() && !s->second.empty()) {
                reply = s->second.front();
                if (s->second.size() > 1) s->second.pop_front();
            }
        }
        if (fn) reply = fn(req);
        if (log_) log_->add(name_ + eventName(req.path));
        res.status = code;
        if (!location.empty()) res.set_header("Location", location);
        if (broken_.load()) {
            res.set_content_provider(10, "text/plain",
                                     [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        }
        res.set_content(reply, "text/html");
    }

    static std::string eventName(const std::string& path) {
        auto slash = path.rfind('/');
        std::string page = path.substr(slash + 1);
        if (auto dot = page.find('.'); dot != std::string::npos) page.resize(dot);
        return page;
    }

    EventLog* log_;
    std::string name_;
    httplib::Server server_;
    int port_ = 0;
    HttpServerThread runner_{server_};
    mutable std::mutex m_;
    std::condition_variable changed_;
    std::map<std::string, std::deque<std::string>> scripts_;
    std::map<std::string, int> statuses_;
    std::map<std::string, std::string> locations_;
    std::map<std::string, std::function<std::string(const httplib::Request&)>> handlers_;
    std::vector<SeenRequest> seen_;
    std::string heldPath_;
    int heldCount_ = 0;
    std::atomic<int> defaultStatus_{200};
    std::atomic<bool> broken_{false};
};

// The value of one pair of a form body, empty when the pair is missing.
inline std::string formField(const std::string& body, const std::string& name) {
    std::size_t pos = 0;
    while (pos <= body.size()) {
        std::size_t amp = body.find('&', pos);
        std::string pair = body.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        if (pair.compare(0, name.size() + 1, name + "=") == 0) return pair.substr(name.size() + 1);
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
    return {};
}

}  // namespace tdv::test

#pragma once
// An in-process stand-in for the service on 127.0.0.1 and an ephemeral port: records
// every request and answers with a status the test chooses. Points the deployment's
// DefaultServiceHost and the session's ServiceHost at itself.
#include "core/SessionValues.h"
#include "platform/Deployment.h"
#include "support/HttpServerThread.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tdv::test {

class FakeService {
public:
    struct Request {
        std::string path;
        std::string body;
        std::string contentType;
    };

    FakeService() {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::unique_lock<std::mutex> g(mutex_);
                requests_.push_back({req.path, req.body, req.get_header_value("Content-Type")});
                if (req.path == heldPath_) {
                    ++heldCount_;
                    changed_.notify_all();
                    changed_.wait(g, [this] { return heldPath_.empty(); });
                }
            }
            res.status = status.load();
            if (broken.load()) {
                // The reply is cut off after its headers: the transfer itself fails.
                res.set_content_provider(10, "text/plain", [](std::size_t, std::size_t, httplib::DataSink&) {
                    return false;
                });
                return;
            }
            res.set_content("Ok", "text/plain");
        };
        server_.Post(R"(/.*)", handler);
        server_.Get(R"(/.*)", handler);
        port_ = server_.bind_to_any_port("127.0.0.1");
        runner_.start(port_);
        savedDeployment_ = *platform::deployment();
        platform::Deployment d = savedDeployment_;
        d.DefaultServiceHost = host();
        d.FormNotice = "Tolvane Dovrel notice";  // spaces: each goes out as "%20"
        platform::setDeployment(d);
        core::session().setServiceHost(host());
    }
    ~FakeService() {
        release();
        runner_.stop();
        platform::setDeployment(savedDeployment_);
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    std::vector<Request> requests() const {
        std::lock_guard<std::mutex> g(mutex_);
        return requests_;
    }
    std::vector<Request> requestsTo(const std::string& path) const {
        std::vector<Request> out;
        for (auto& r : requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> g(mutex_);
        requests_.clear();
    }

    // Requests to `path` are held unanswered until release(), so a test can act while
    // the client waits inside a send.
    void holdRequestsTo(const std::string& path) {
        std::lock_guard<std::mutex> g(mutex_);
        heldPath_ = path;
    }
    // True once a held request waits (bounded, against a hang).
    bool waitForHeldRequest() {
        std::unique_lock<std::mutex> g(mutex_);
        return changed_.wait_for(g, std::chrono::seconds(30), [this] { return heldCount_ > 0; });
    }
    void release() {
        std::lock_guard<std::mutex> g(mutex_);
        heldPath_.clear();
        changed_.notify_all();
    }

    std::atomic<int> status{200};
    std::atomic<bool> broken{false};  // every reply cut off: a failed send

private:
    httplib::Server server_;
    int port_ = 0;
    HttpServerThread runner_{server_};
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::condition_variable changed_;
    std::string heldPath_;
    int heldCount_ = 0;
    platform::Deployment savedDeployment_;
};

// The value of one field of a form body ("" when absent).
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

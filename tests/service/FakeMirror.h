#pragma once
// An update mirror on 127.0.0.1 and an ephemeral port: files by path (as decoded on the
// wire, "%20" being a space), each optionally cut short after some bytes while its reply
// announces the whole length, as a connection that breaks half-way does.
#include "support/HttpServerThread.h"

#include <httplib.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tdv::test {

class FakeMirror {
public:
    struct Seen {
        std::string method;
        std::string target;  // as sent, with its escapes
        std::string version;
    };

    FakeMirror() {
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
        port_ = server_.bind_to_any_port("127.0.0.1");
        runner_.start(port_);
    }
    ~FakeMirror() { runner_.stop(); }

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    void put(const std::string& path, std::string body, std::optional<std::size_t> cutAfter = std::nullopt) {
        std::lock_guard<std::mutex> g(m_);
        files_[path] = {std::make_shared<const std::string>(std::move(body)), cutAfter};
    }
    void remove(const std::string& path) {
        std::lock_guard<std::mutex> g(m_);
        files_.erase(path);
    }
    std::vector<Seen> requests() const {
        std::lock_guard<std::mutex> g(m_);
        return seen_;
    }

private:
    struct Entry {
        std::shared_ptr<const std::string> body;
        std::optional<std::size_t> cutAfter;
    };

    void serve(const httplib::Request& req, httplib::Response& res) {
        Entry entry;
        {
            std::lock_guard<std::mutex> g(m_);
            seen_.push_back({req.method, req.target, req.version});
            auto f = files_.find(req.path);
            if (f == files_.end()) {
                res.status = 404;
                res.set_content("no such page", "text/plain");
                return;
            }
            entry = f->second;
        }
        const std::size_t end = std::min(entry.body->size(), entry.cutAfter.value_or(entry.body->size()));
        auto body = entry.body;
        res.set_content_provider(body->size(), "application/octet-stream",
                                 [body, end](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     if (offset >= end) return false;  // the connection ends here
                                     return sink.write(body->data() + offset, std::min(length, end - offset));
                                 });
    }

    httplib::Server server_;
    int port_ = 0;
    HttpServerThread runner_{server_};
    mutable std::mutex m_;
    std::map<std::string, Entry> files_;
    std::vector<Seen> seen_;
};

}  // namespace tdv::test

#pragma once
// A Napster-protocol server for the tests, on a loopback address of its own. Like the real
// ones it sends what nobody asked for (statistics and the message of the day) before and
// between its replies, answers a refused login with an error message (type 0) rather than
// the acknowledgement, and says "This server is full" when told to be full. It answers
// logins, searches (results, then the end), download requests (the acknowledgement, or a
// get error) and forwards push requests to the user they name, with the requester's
// address as a number (lowest-order byte first) and the port its login announced.
#include "NapWire.h"
#include "platform/Socket.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <cstdlib>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tdv::napster::test {

class FakeNapServer {
public:
    struct File {
        std::string nick;
        std::string fileName;  // as the user's client reports it, with backslashes
        std::string md5;
        int size = 0;
        int bitrate = 128;
        int frequency = 44100;
        int length = 200;
        std::string ip = "16777343";  // 127.0.0.1 written lowest byte first
        int linkSpeed = 3;
        int port = 6699;
    };
    struct Push {
        std::string requester;  // the nick that asked
        std::string payload;    // as received: nick and quoted file name
        bool forwarded = false; // the named user was logged in and got it
    };
    enum class Mode { Normal, Full, SilentAfterLogin };

    explicit FakeNapServer(std::string address = "127.0.0.2") : address_(std::move(address)) {
        listener_.bind(address_, 0);
        listener_.listen(8);
        port_ = listener_.localPort();
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~FakeNapServer() { stop(); }
    FakeNapServer(const FakeNapServer&) = delete;
    FakeNapServer& operator=(const FakeNapServer&) = delete;

    const std::string& address() const { return address_; }
    std::uint16_t port() const { return port_; }
    std::string redirectorReply() const { return address_ + ":" + std::to_string(port_) + "\n"; }

    void setMode(Mode m) {
        std::lock_guard<std::mutex> g(m_);
        mode_ = m;
    }
    // With accounts set, a login must name one with its password.
    void addAccount(const std::string& nick, const std::string& password) {
        std::lock_guard<std::mutex> g(m_);
        accounts_[nick] = password;
    }
    // The port a forwarded push names, in place of the one the requester's login announced
    // (asked at each push: a push listener on a free port opens only when first needed).
    void setPushPort(std::function<std::uint16_t()> port) {
        std::lock_guard<std::mutex> g(m_);
        pushPort_ = std::move(port);
    }
    void addFile(File f) {
        std::lock_guard<std::mutex> g(m_);
        files_.push_back(std::move(f));
    }

    // Every message clients sent, in arrival order.
    std::vector<WireMessage> received() const {
        std::lock_guard<std::mutex> g(m_);
        return received_;
    }
    std::vector<std::string> payloadsOf(unsigned type) const {
        std::vector<std::string> out;
        for (const auto& m : received())
            if (m.type == type) out.push_back(m.payload);
        return out;
    }
    std::vector<Push> pushes() const {
        std::lock_guard<std::mutex> g(m_);
        return pushes_;
    }
    int connections() const { return connections_.load(); }
    int acknowledgedLogins() const { return acknowledged_.load(); }

    void stop() {
        if (stopped_.exchange(true)) return;
        listener_.shutdown();
        {
            std::lock_guard<std::mutex> g(m_);
            for (auto& c : clients_) c->socket.shutdown();
        }
        if (acceptor_.joinable()) acceptor_.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> g(m_);
            threads.swap(threads_);
        }
        for (auto& t : threads) t.join();
    }

private:
    struct Client {
        platform::TcpSocket socket;
        std::string nick;  // once logged in
        std::string ip;
        std::string loginPort;
        std::mutex sendMutex;
        void send(unsigned type, const std::string& payload) {
            std::lock_guard<std::mutex> g(sendMutex);
            socket.sendAll(napMessage(type, payload));
        }
    };

    static std::string lower(std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
    // "a.b.c.d" as the number servers send: a + b*256 + c*65536 + d*16777216.
    static std::string addressNumber(const std::string& dotted) {
        unsigned long number = 0;
        std::size_t at = 0;
        for (int shift = 0; shift < 32 && at <= dotted.size(); shift += 8) {
            number |= std::strtoul(dotted.c_str() + at, nullptr, 10) << shift;
            at = dotted.find('.', at);
            at = at == std::string::npos ? dotted.size() + 1 : at + 1;
        }
        return std::to_string(number);
    }
    void sendStats(Client& c) { c.send(214, "12 3400 17"); }
    void sendMotd(Client& c) {
        c.send(621, "Welcome to the test server.");
        c.send(621, "Please share.");
    }

    void acceptLoop() {
        while (!stopped_) {
            std::string peer;
            platform::TcpSocket s = listener_.accept(&peer);
            if (!s.valid()) return;
            ++connections_;
            auto client = std::make_shared<Client>();
            client->socket = std::move(s);
            client->ip = peer;
            std::lock_guard<std::mutex> g(m_);
            if (stopped_) return;
            clients_.push_back(client);
            threads_.emplace_back([this, client] { serve(*client); });
        }
    }

    void serve(Client& c) {
        // Unasked, before the client has said anything.
        sendMotd(c);
        sendStats(c);
        while (auto m = readWireMessage(c.socket)) {
            Mode mode;
            {
                std::lock_guard<std::mutex> g(m_);
                received_.push_back(*m);
                mode = mode_;
            }
            if (m->type == 2) {
                if (!login(c, m->payload, mode)) return;
            } else if (mode == Mode::SilentAfterLogin) {
                continue;
            } else if (m->type == 200) {
                search(c, m->payload);
            } else if (m->type == 203) {
                downloadRequest(c, m->payload);
            } else if (m->type == 500) {
                pushRequest(c, m->payload);
            }
        }
    }

    bool login(Client& c, const std::string& payload, Mode mode) {
        const std::string nick = payload.substr(0, payload.find(' '));
        const auto afterNick = payload.find(' ');
        const std::string password =
            afterNick == std::string::npos ? "" : payload.substr(afterNick + 1, payload.find(' ', afterNick + 1) - afterNick - 1);
        if (mode == Mode::Full) {
            c.send(0, "This server is full (1024 connections)");
            c.socket.shutdown();
            return false;
        }
        bool known;
        {
            std::lock_guard<std::mutex> g(m_);
            auto it = accounts_.find(nick);
            known = accounts_.empty() || (it != accounts_.end() && it->second == password);
        }
        if (!known) {
            c.send(0, "Invalid Password");
            c.socket.shutdown();
            return false;
        }
        c.nick = nick;
        std::size_t portAt = payload.find(' ', afterNick == std::string::npos ? payload.size() : afterNick + 1);
        if (portAt != std::string::npos) c.loginPort = payload.substr(portAt + 1, payload.find(' ', portAt + 1) - portAt - 1);
        sendStats(c);
        ++acknowledged_;  // counted first: the client may act on the acknowledgement at once
        c.send(3, "anon@napster.com");
        sendMotd(c);
        return true;
    }

    void search(Client& c, const std::string& query) {
        // FILENAME CONTAINS "term" MAX_RESULTS n ...
        const auto open = query.find('"');
        const auto close = query.find('"', open + 1);
        const std::string term = lower(query.substr(open + 1, close - open - 1));
        const auto maxAt = query.find("MAX_RESULTS ");
        const int max = maxAt == std::string::npos ? 100 : std::atoi(query.c_str() + maxAt + 12);
        std::vector<File> hits;
        {
            std::lock_guard<std::mutex> g(m_);
            for (const auto& f : files_)
                if (lower(f.fileName).find(term) != std::string::npos && static_cast<int>(hits.size()) < max)
                    hits.push_back(f);
        }
        for (const auto& f : hits) {
            sendStats(c);  // between replies, as busy servers do
            c.send(201, "\"" + f.fileName + "\" " + f.md5 + " " + std::to_string(f.size) + " " +
                            std::to_string(f.bitrate) + " " + std::to_string(f.frequency) + " " +
                            std::to_string(f.length) + " " + f.nick + " " + f.ip + " " + std::to_string(f.linkSpeed));
        }
        c.send(621, "Remember to share.");
        c.send(202, "");
    }

    std::optional<File> fileOf(const std::string& payload) {
        const std::string nick = payload.substr(0, payload.find(' '));
        const auto open = payload.find('"');
        const auto close = payload.find('"', open + 1);
        if (open == std::string::npos || close == std::string::npos) return std::nullopt;
        const std::string name = payload.substr(open + 1, close - open - 1);
        std::lock_guard<std::mutex> g(m_);
        for (const auto& f : files_)
            if (f.nick == nick && f.fileName == name) return f;
        return std::nullopt;
    }

    void downloadRequest(Client& c, const std::string& payload) {
        auto f = fileOf(payload);
        if (!f) {
            c.send(206, payload);
            return;
        }
        sendStats(c);
        c.send(204, f->nick + " " + f->ip + " " + std::to_string(f->port) + " \"" + f->fileName + "\" " + f->md5 +
                        " " + std::to_string(f->linkSpeed));
    }

    void pushRequest(Client& c, const std::string& payload) {
        auto f = fileOf(payload);
        Push p{c.nick, payload, false};
        std::shared_ptr<Client> target;
        std::function<std::uint16_t()> pushPort;
        {
            std::lock_guard<std::mutex> g(m_);
            for (auto& other : clients_)
                if (f && other->nick == f->nick) target = other;
            pushPort = pushPort_;
        }
        const std::string port = pushPort ? std::to_string(pushPort()) : c.loginPort;
        if (target && f) {
            target->send(501, c.nick + " " + addressNumber(c.ip) + " " + port + " \"" + f->fileName + "\" " + f->md5 +
                                  " " + std::to_string(f->linkSpeed));
            p.forwarded = true;
        }
        std::lock_guard<std::mutex> g(m_);
        pushes_.push_back(p);
    }

    std::string address_;
    platform::TcpSocket listener_;
    std::uint16_t port_ = 0;
    std::thread acceptor_;
    std::atomic<bool> stopped_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> acknowledged_{0};
    mutable std::mutex m_;
    Mode mode_ = Mode::Normal;
    std::map<std::string, std::string> accounts_;
    std::vector<File> files_;
    std::vector<WireMessage> received_;
    std::vector<Push> pushes_;
    std::function<std::uint16_t()> pushPort_;
    std::vector<std::shared_ptr<Client>> clients_;
    std::vector<std::thread> threads_;
};

// The redirector: each connection gets the reply of the moment, then is closed.
class FakeRedirector {
public:
    explicit FakeRedirector(std::string address = "127.0.0.2") : address_(std::move(address)) {
        listener_.bind(address_, 0);
        listener_.listen(8);
        port_ = listener_.localPort();
        thread_ = std::thread([this] {
            while (true) {
                platform::TcpSocket s = listener_.accept();
                if (!s.valid()) return;
                ++asked_;
                std::string reply;
                {
                    std::lock_guard<std::mutex> g(m_);
                    if (!replies_.empty()) {
                        reply = replies_.front();
                        if (replies_.size() > 1) replies_.erase(replies_.begin());
                    }
                }
                if (!reply.empty()) s.sendAll(reply);
                s.close();
            }
        });
    }
    ~FakeRedirector() {
        listener_.shutdown();
        thread_.join();
    }
    // Replies used in order; the last repeats. None: the connection is closed unanswered.
    void setReplies(std::vector<std::string> replies) {
        std::lock_guard<std::mutex> g(m_);
        replies_ = std::move(replies);
    }
    std::string host() const { return address_ + ":" + std::to_string(port_); }
    int asked() const { return asked_.load(); }

private:
    std::string address_;
    platform::TcpSocket listener_;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<int> asked_{0};
    std::mutex m_;
    std::vector<std::string> replies_;
};

}  // namespace tdv::napster::test

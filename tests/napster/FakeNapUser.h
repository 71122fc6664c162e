#pragma once
// A Napster user offering one file, for the download tests. Directly: it listens on a
// loopback port of its own, greets each connection with "1", reads "GET" and the request
// (nick, quoted file name, offset), announces the size and sends the data from the
// offset. By push: it logs in to a test Napster server and, for each push request the
// server forwards, connects to the address and port named, reads the "1", sends "SEND"
// and its announcement (nick, quoted file name, size), reads the offset and sends the
// data. What it does differently when told to is in Behaviour.
#include "FakeNapServer.h"
#include "NapWire.h"
#include "platform/Socket.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tdv::napster::test {

struct NapUserBehaviour {
    char greeting = '1';
    std::string announcedSize;               // empty: the file's own size
    std::size_t stopAt = std::string::npos;  // file position after which it closes
    bool inPieces = false;                   // announcement written a few bytes per send
    bool silent = false;                     // direct: takes the connection, says nothing
};

// The usual behaviour with the edit made.
template <typename Edit>
NapUserBehaviour napUser(Edit edit) {
    NapUserBehaviour b;
    edit(b);
    return b;
}

class FakeNapUser {
public:
    using Behaviour = NapUserBehaviour;

    FakeNapUser(std::string nick, std::string fileName, std::string content, Behaviour behaviour = {})
        : nick_(std::move(nick)), fileName_(std::move(fileName)), content_(std::move(content)), behaviour_(behaviour) {}
    ~FakeNapUser() {
        stopping_ = true;
        {
            std::lock_guard<std::mutex> g(m_);
            for (platform::TcpSocket* s : open_) s->shutdown();
        }
        for (auto& t : threads_) t.join();
    }
    FakeNapUser(const FakeNapUser&) = delete;
    FakeNapUser& operator=(const FakeNapUser&) = delete;

    // Serves direct downloads; returns the port.
    std::uint16_t listenDirect(const std::string& address = "127.0.0.1") {
        listener_.bind(address, 0);
        listener_.listen(4);
        track(listener_);
        threads_.emplace_back([this] {
            while (!stopping_) {
                platform::TcpSocket s = listener_.accept();
                if (!s.valid()) return;
                ++connections_;
                serveDirect(s);
            }
        });
        return listener_.localPort();
    }

    // Logs in to the server and answers the pushes it forwards.
    void logInTo(const FakeNapServer& server) {
        server_.connect(server.address(), server.port());
        track(server_);
        server_.sendAll(napMessage(2, nick_ + " secret 0 \"nap v1.0\" 3"));
        threads_.emplace_back([this] {
            while (auto m = readWireMessage(server_)) {
                if (m->type == 3) loggedIn_ = true;
                if (m->type == 501) push(m->payload);
            }
        });
    }
    bool loggedIn() const { return loggedIn_.load(); }

    // The entry the server lists for this user's file.
    FakeNapServer::File file(const std::string& md5, std::uint16_t port) const {
        FakeNapServer::File f;
        f.nick = nick_;
        f.fileName = fileName_;
        f.md5 = md5;
        f.size = static_cast<int>(content_.size());
        f.port = port;
        return f;
    }

    // Directly: each request text after "GET". By push: each offset it was sent.
    std::vector<std::string> requests() const {
        std::lock_guard<std::mutex> g(m_);
        return requests_;
    }
    int connections() const { return connections_.load(); }

private:
    void track(platform::TcpSocket& s) {
        std::lock_guard<std::mutex> g(m_);
        open_.insert(&s);
        if (stopping_) s.shutdown();
    }
    void untrack(platform::TcpSocket& s) {
        std::lock_guard<std::mutex> g(m_);
        open_.erase(&s);
    }
    void record(std::string text) {
        std::lock_guard<std::mutex> g(m_);
        requests_.push_back(std::move(text));
    }
    // Bounds every wait of the user, so a test that goes wrong fails instead of hanging.
    static void bound(platform::TcpSocket& s) { s.setRecvTimeoutRealMs(20000); }

    // What the client says is short and written at once; more may follow in a moment, so
    // this reads until the text ends in a quote, a space and a number.
    static bool endsInQuotedNameAndNumber(const std::string& text) {
        const auto quote = text.rfind('"');
        if (quote == std::string::npos || quote + 2 >= text.size() || text[quote + 1] != ' ') return false;
        return text.find_first_not_of("0123456789", quote + 2) == std::string::npos;
    }

    void sendInPieces(platform::TcpSocket& s, const std::string& text) {
        if (!behaviour_.inPieces) {
            s.sendAll(text);
            return;
        }
        s.setNoDelay();
        for (std::size_t at = 0; at < text.size(); at += 3) s.sendAll(text.substr(at, 3));
    }

    void sendData(platform::TcpSocket& s, std::size_t offset) {
        const std::size_t end = std::min(behaviour_.stopAt, content_.size());
        if (offset < end) s.sendAll(content_.data() + offset, end - offset);
    }
    std::string sizeText() const {
        return behaviour_.announcedSize.empty() ? std::to_string(content_.size()) : behaviour_.announcedSize;
    }

    void serveDirect(platform::TcpSocket& s) {
        track(s);
        bound(s);
        if (behaviour_.silent) {
            char ignored;
            while (s.recv(&ignored, 1) > 0) {
            }
        } else if (s.sendAll(&behaviour_.greeting, 1)) {
            char get[3];
            std::string request;
            char c;
            if (s.recvAll(get, 3) == 3 && std::string(get, 3) == "GET") {
                while (!endsInQuotedNameAndNumber(request) && s.recv(&c, 1) == 1) request += c;
                while (s.bytesWaiting() > 0 && s.recv(&c, 1) == 1) request += c;  // the rest of the number
                record(request);
                sendInPieces(s, sizeText());
                sendData(s, std::strtoul(request.c_str() + request.rfind(' ') + 1, nullptr, 10));
            }
        }
        untrack(s);
    }

    // "requester ip port \"file\" md5 speed", the address lowest-order byte first.
    void push(const std::string& payload) {
        const auto ipAt = payload.find(' ') + 1;
        const auto portAt = payload.find(' ', ipAt) + 1;
        const unsigned long ip = std::strtoul(payload.c_str() + ipAt, nullptr, 10);
        const auto port = static_cast<std::uint16_t>(std::strtoul(payload.c_str() + portAt, nullptr, 10));
        const std::string address = std::to_string(ip & 0xff) + "." + std::to_string((ip >> 8) & 0xff) + "." +
                                    std::to_string((ip >> 16) & 0xff) + "." + std::to_string(ip >> 24);
        platform::TcpSocket s;
        if (!s.connect(address, port)) return;
        ++connections_;
        track(s);
        bound(s);
        char one = 0;
        if (s.recv(&one, 1) == 1 && one == '1') {
            sendInPieces(s, "SEND");
            sendInPieces(s, nick_ + " \"" + fileName_ + "\" " + sizeText());
            char offset[32];
            const ssize_t n = s.recv(offset, sizeof offset);
            if (n > 0) {
                const std::string text(offset, static_cast<std::size_t>(n));
                record(text);
                sendData(s, std::strtoul(text.c_str(), nullptr, 10));
            }
        }
        untrack(s);
    }

    const std::string nick_;
    const std::string fileName_;
    const std::string content_;
    const Behaviour behaviour_;
    platform::TcpSocket listener_;
    platform::TcpSocket server_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> loggedIn_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex m_;
    std::set<platform::TcpSocket*> open_;
    std::vector<std::string> requests_;
    std::vector<std::thread> threads_;
};

}  // namespace tdv::napster::test

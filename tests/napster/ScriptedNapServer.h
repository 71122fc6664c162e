#pragma once
// A Napster server that answers with bytes the test wrote: after the n-th message of a
// connection it sends the n-th reply (nothing once they run out). For replies no real
// server would send, and for framing that must reach the client exactly as written.
#include "NapWire.h"
#include "platform/Socket.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tdv::napster::test {

class ScriptedNapServer {
public:
    ScriptedNapServer(std::vector<std::string> replies, std::string address = "127.0.0.2")
        : address_(std::move(address)), replies_(std::move(replies)) {
        listener_.bind(address_, 0);
        listener_.listen(8);
        port_ = listener_.localPort();
        acceptor_ = std::thread([this] {
            while (true) {
                platform::TcpSocket s = listener_.accept();
                if (!s.valid()) return;
                auto socket = std::make_shared<platform::TcpSocket>(std::move(s));
                std::lock_guard<std::mutex> g(m_);
                sockets_.push_back(socket);
                threads_.emplace_back([this, socket] { serve(*socket); });
            }
        });
    }
    ~ScriptedNapServer() {
        listener_.shutdown();
        acceptor_.join();
        {
            std::lock_guard<std::mutex> g(m_);
            for (auto& s : sockets_) s->shutdown();
        }
        for (auto& t : threads_) t.join();
    }

    std::string redirectorReply() const { return address_ + ":" + std::to_string(port_) + "\n"; }
    std::vector<WireMessage> received() const {
        std::lock_guard<std::mutex> g(m_);
        return received_;
    }

private:
    void serve(platform::TcpSocket& socket) {
        for (std::size_t n = 0; auto m = readWireMessage(socket); ++n) {
            {
                std::lock_guard<std::mutex> g(m_);
                received_.push_back(*m);
            }
            if (n < replies_.size() && !replies_[n].empty()) socket.sendAll(replies_[n]);
        }
    }

    std::string address_;
    std::vector<std::string> replies_;
    platform::TcpSocket listener_;
    std::uint16_t port_ = 0;
    std::thread acceptor_;
    mutable std::mutex m_;
    std::vector<std::shared_ptr<platform::TcpSocket>> sockets_;
    std::vector<std::thread> threads_;
    std::vector<WireMessage> received_;
};

}  // namespace tdv::napster::test

#pragma once
// A scripted client of the port-probe dialogue, and a listener standing for the
// client's test listener, on real loopback sockets.
#include "platform/Socket.h"
#include "refservice/ProbeWire.h"

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>

namespace tdv::refservice::test {

// A listener of the test's own, standing for a client's test listener.
struct PortListener {
    platform::TcpSocket socket;
    std::uint16_t port = 0;
    PortListener() {
        EXPECT_TRUE(socket.bind("127.0.0.1", 0) && socket.listen(4));
        port = socket.localPort();
    }
    // The one probe integer a connection back delivers, or nothing within waitMs.
    std::optional<std::string> echo(std::uint64_t waitMs = 10000) {
        socket.setRecvTimeout(waitMs);  // bounds accept as well
        platform::TcpSocket c = socket.accept();
        if (!c.valid()) return std::nullopt;
        c.setRecvTimeout(10000);
        char field[ProbeIntegerWidth];
        if (c.recvAll(field, sizeof field) != sizeof field) return std::nullopt;
        return std::string(field, sizeof field);
    }
};

// The client side of the dialogue, as a script.
class ProbeClient {
public:
    explicit ProbeClient(int port) {
        EXPECT_TRUE(socket_.connect("127.0.0.1", static_cast<std::uint16_t>(port)));
        socket_.setRecvTimeout(10000);  // a broken server fails the test instead of hanging it
    }
    bool send(int value) {
        auto field = encodeProbeInteger(value);
        return field && socket_.sendAll(field->data(), field->size());
    }
    // Sends the fields as pieces of the given sizes, pausing between them so that
    // each piece reaches the server on its own.
    bool sendInPieces(const std::string& wire, std::initializer_list<std::size_t> pieces) {
        std::size_t at = 0;
        for (std::size_t n : pieces) {
            if (!socket_.sendAll(wire.data() + at, n)) return false;
            at += n;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return at == wire.size();
    }
    std::optional<int> receive() {
        ProbeField field{};
        if (socket_.recvAll(field.data(), field.size()) != field.size()) return std::nullopt;
        return decodeProbeInteger(field);
    }
    // True once the server has closed the connection (false on a time-out or data).
    bool closedByServer() {
        char c;
        return socket_.recv(&c, 1) == 0;
    }

private:
    platform::TcpSocket socket_;
};

inline std::string wireOf(int value) {
    auto field = encodeProbeInteger(value);
    return std::string(field->data(), field->size());
}

}  // namespace tdv::refservice::test

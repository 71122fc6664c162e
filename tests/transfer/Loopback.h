#pragma once
// Two ends of one loopback TCP connection: `near` for the code under test, `far` for the
// scripted peer.
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "platform/Socket.h"

namespace tdv::test {

struct LoopbackPair {
    platform::TcpSocket near;
    platform::TcpSocket far;
};

inline LoopbackPair makeLoopbackPair() {
    platform::TcpSocket listener;
    LoopbackPair pair;
    if (!listener.bind("127.0.0.1", 0) || !listener.listen(1)) return pair;
    if (!pair.far.connect("127.0.0.1", listener.localPort())) return pair;
    pair.near = listener.accept();
    return pair;
}

// Reads exactly n bytes from the scripted end (empty when the connection ended first).
inline std::string readRaw(platform::TcpSocket& socket, std::size_t n) {
    std::string bytes(n, '\0');
    if (socket.recvAllWithin(bytes.data(), n, 20000) != n) return {};
    return bytes;
}

// Sends bytes in two pieces, the second only once the reader at `receiver` has taken the
// first, so the reader really sees the field split across two receives.
inline void sendSplit(platform::TcpSocket& far, platform::TcpSocket& receiver, const std::string& bytes,
                      std::size_t split) {
    ASSERT_TRUE(far.sendAll(bytes.data(), split));
    while (receiver.bytesWaiting() > 0) std::this_thread::yield();
    ASSERT_TRUE(far.sendAll(bytes.data() + split, bytes.size() - split));
}

}  // namespace tdv::test

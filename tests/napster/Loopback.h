#pragma once
// Two ends of one loopback connection: `near` for the code under test, `far` for the test.
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <string>

namespace tdv::napster::test {

struct LoopbackPair {
    platform::TcpSocket near, far;
};

inline LoopbackPair loopbackPair(const std::string& address = "127.0.0.1") {
    LoopbackPair p;
    platform::TcpSocket listener;
    EXPECT_TRUE(listener.bind(address, 0));
    EXPECT_TRUE(listener.listen(1));
    EXPECT_TRUE(p.near.connect(address, listener.localPort()));
    p.far = listener.accept();
    EXPECT_TRUE(p.far.valid());
    return p;
}

}  // namespace tdv::napster::test

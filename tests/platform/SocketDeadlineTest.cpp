/*
 * Checks that a deadline limits a blocking receive on a socket, and that a deadline already passed
 * or a socket without a descriptor is refused.
 */
#include "platform/SocketDeadline.h"

#include <gtest/gtest.h>

namespace tdv::platform {
namespace {

// One thread can do both ends, because the kernel completes the connection from the listen queue
// before accept is called.
struct Connected {
    TcpSocket listener, near, far;
    Connected() {
        EXPECT_TRUE(listener.bind("127.0.0.1", 0));
        EXPECT_TRUE(listener.listen(1));
        EXPECT_TRUE(near.connect("127.0.0.1", listener.localPort()));
        far = listener.accept();
    }
};

TEST(SocketDeadline, ReceiveEndsAtTheDeadlineAsATimeOut) {
    Connected c;
    const SocketDeadline deadline(30);
    ASSERT_TRUE(deadline.limitReceive(c.near));
    char byte = 0;
    // The far end stays open and silent, so only the deadline can end this call.
    EXPECT_EQ(c.near.recv(&byte, 1), -1);
    EXPECT_TRUE(receiveTimedOut());
}

TEST(SocketDeadline, PassedDeadlineSetsNothing) {
    Connected c;
    const SocketDeadline deadline(0);
    EXPECT_TRUE(deadline.passed());
    // For SO_RCVTIMEO a time of zero means waiting without limit, so no time left must be told as
    // a failure.
    EXPECT_FALSE(deadline.limitReceive(c.near));
    EXPECT_TRUE(SocketDeadline(60000).limitReceive(c.near));
}

TEST(SocketDeadline, InvalidSocketIsNotLimited) {
    TcpSocket none;
    EXPECT_FALSE(SocketDeadline(1000).limitReceive(none));
}

}  // namespace
}  // namespace tdv::platform

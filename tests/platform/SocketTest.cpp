#include "platform/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "platform/Clock.h"

namespace tdv::platform {
namespace {

bool closeOnExec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// A listener on an ephemeral loopback port and one accepted connection to it.
class SocketPair : public ::testing::Test {
protected:
    void SetUp() override {
        setTimeScale(1.0);
        ASSERT_TRUE(listener.bind("127.0.0.1", 0));
        ASSERT_TRUE(listener.listen(4));
        port = listener.localPort();
        ASSERT_NE(port, 0);
        // The connect finishes before anything accepts it, since the listen queue holds the
        // connection until then.
        ASSERT_TRUE(client.connect("127.0.0.1", port));
        server = listener.accept(&peer);
        ASSERT_TRUE(server.valid());
    }
    void TearDown() override { setTimeScale(1.0); }

    // Waits (bounded) until `n` bytes are queued on the server side.
    bool waitForBytes(long n) {
        // At most 500 rounds of 10 ms, about five seconds, so missing bytes fail the test instead
        // of hanging it.
        for (int i = 0; i < 500; ++i) {
            if (server.bytesWaiting() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    TcpSocket listener, client, server;
    std::uint16_t port = 0;
    std::string peer;
};

TEST_F(SocketPair, AcceptReportsThePeerAndBothEndsAreCloseOnExec) {
    EXPECT_EQ(peer, "127.0.0.1");
    EXPECT_EQ(server.peerAddress(), "127.0.0.1");
    EXPECT_EQ(client.peerAddress(), "127.0.0.1");
    EXPECT_TRUE(closeOnExec(listener.fd()));
    EXPECT_TRUE(closeOnExec(client.fd()));
    EXPECT_TRUE(closeOnExec(server.fd()));
}

TEST_F(SocketPair, PeekLeavesBytesQueuedAndRecvAllTakesThem) {
    ASSERT_TRUE(client.sendAll("hello world"));
    ASSERT_TRUE(waitForBytes(11));
    EXPECT_EQ(server.bytesWaiting(), 11);

    char buf[16] = {};
    ASSERT_EQ(server.peek(buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(server.bytesWaiting(), 11) << "peek must not consume";

    char all[11];
    ASSERT_EQ(server.recvAll(all, sizeof all), sizeof all);
    EXPECT_EQ(std::string(all, sizeof all), "hello world");
    EXPECT_EQ(server.bytesWaiting(), 0);
}

TEST_F(SocketPair, LargeTransferArrivesWhole) {
    std::string data(1 << 20, '\0');
    // The second term changes the pattern from one 256-byte block to the next: index 0 gives 0 and
    // index 256 gives 1. Without it the data would repeat, and swapped blocks would go unnoticed.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + (i >> 8));
    // Sending needs its own thread, because a megabyte can exceed what the socket buffers hold,
    // and sendAll would then wait for a reader that never starts.
    std::thread sender([&] { EXPECT_TRUE(client.sendAll(data)); });
    std::string got(data.size(), '\0');
    EXPECT_EQ(server.recvAll(got.data(), got.size()), data.size());
    sender.join();
    EXPECT_TRUE(got == data);
}

TEST_F(SocketPair, RecvTimesOutWithEagain) {
    ASSERT_TRUE(server.setRecvTimeout(50));
    char c;
    // Cleared so that the value checked below cannot be left over from an earlier call.
    errno = 0;
    EXPECT_EQ(server.recv(&c, 1), -1);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << "errno " << errno;
}

TEST_F(SocketPair, RecvTimeoutIsScaled) {
    // At this scale the ten minutes below become 600000 times 0.0001, or 60 ms of real time.
    setTimeScale(0.0001);
    ASSERT_TRUE(server.setRecvTimeout(600000));  // ten minutes of program time
    const auto start = std::chrono::steady_clock::now();
    char c;
    EXPECT_EQ(server.recv(&c, 1), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(5));
}

TEST_F(SocketPair, RecvAllStopsShortAtClose) {
    ASSERT_TRUE(client.sendAll("abc"));
    client.close();
    char buf[10];
    // Bytes sent before the close still arrive; the end of the stream comes after them and cuts
    // the count to 3.
    EXPECT_EQ(server.recvAll(buf, sizeof buf), 3u);
    EXPECT_EQ(std::string(buf, 3), "abc");
    EXPECT_EQ(server.recv(buf, 1), 0) << "orderly close reads as 0";
}

TEST_F(SocketPair, RecvAllWithinCollectsAFieldSentInTwoPieces) {
    ASSERT_TRUE(client.sendAll("ab"));
    std::size_t got = 0;
    char buf[5] = {};
    std::thread reader([&] { got = server.recvAllWithin(buf, sizeof buf, 20000); });
    while (server.bytesWaiting() != 0) std::this_thread::yield();  // the reader took "ab"
    // The queue was seen empty, so the reader already holds the first two bytes and has to join
    // them with these three in a later receive.
    ASSERT_TRUE(client.sendAll("cde"));
    reader.join();
    ASSERT_EQ(got, 5u);
    EXPECT_EQ(std::string(buf, 5), "abcde");
}

TEST_F(SocketPair, RecvAllWithinGivesUpAtItsDeadlineAndAtClose) {
    ASSERT_TRUE(client.sendAll("ab"));
    char buf[5];
    // Giving up still consumes: the two bytes are in the buffer and off the queue, so the next
    // call finds only the one sent later.
    EXPECT_EQ(server.recvAllWithin(buf, sizeof buf, 30), 2u);
    ASSERT_TRUE(client.sendAll("c"));
    client.close();
    EXPECT_EQ(server.recvAllWithin(buf, sizeof buf, 20000), 1u);
}

TEST_F(SocketPair, PeekWithinWaitsForTheWholeCountWithoutConsuming) {
    ASSERT_TRUE(client.sendAll("Beg"));
    std::size_t got = 0;
    char buf[5] = {};
    // Three bytes are too few for the five wanted, so the peek has to last until the second piece
    // arrives. All six bytes remain queued afterwards.
    std::thread peeker([&] { got = server.peekWithin(buf, sizeof buf, 20000); });
    ASSERT_TRUE(client.sendAll("in!"));
    peeker.join();
    ASSERT_EQ(got, 5u);
    EXPECT_EQ(std::string(buf, 5), "Begin");
    EXPECT_EQ(server.bytesWaiting(), 6);
    char one;
    EXPECT_EQ(server.recv(&one, 1), 1) << "the low-water mark is back at one byte";
}

TEST_F(SocketPair, PeekWithinReportsFewerAtCloseAndDeadline) {
    char buf[5];
    EXPECT_EQ(server.peekWithin(buf, sizeof buf, 30), 0u);
    ASSERT_TRUE(client.sendAll("Be"));
    EXPECT_EQ(server.peekWithin(buf, sizeof buf, 30), 2u);
    client.close();
    // The closed peer can never supply the other three bytes, so the call settles for the two that
    // are there and leaves them queued.
    EXPECT_EQ(server.peekWithin(buf, sizeof buf, 20000), 2u);
    EXPECT_EQ(server.bytesWaiting(), 2);
}

TEST_F(SocketPair, ReadableWithinSeesDataAndClose) {
    EXPECT_FALSE(server.readableWithin(0));
    EXPECT_FALSE(server.readableWithin(20));
    ASSERT_TRUE(client.sendAll("x"));
    EXPECT_TRUE(server.readableWithin(20000));
    char c;
    ASSERT_EQ(server.recv(&c, 1), 1);
    client.close();
    // A close counts as readable, because a receive would then return 0 at once instead of
    // waiting.
    EXPECT_TRUE(server.readableWithin(20000));
}

TEST_F(SocketPair, NoDelaySendsSmallWritesAtOnce) {
    ASSERT_TRUE(client.setNoDelay());
    int on = 0;
    socklen_t len = sizeof on;
    ASSERT_EQ(::getsockopt(client.fd(), IPPROTO_TCP, TCP_NODELAY, &on, &len), 0);
    EXPECT_NE(on, 0);
}

TEST_F(SocketPair, RealTimeoutIsNotScaled) {
    // If this factor were applied, the 30 ms below would turn into 30 seconds.
    setTimeScale(1000.0);
    ASSERT_TRUE(server.setRecvTimeoutRealMs(30));
    char c;
    EXPECT_EQ(server.recv(&c, 1), -1);
}

TEST_F(SocketPair, SendToAClosedPeerFailsWithoutSignal) {
    server.close();
    const std::string chunk(65536, 'x');
    bool failed = false;
    // The first sends may succeed, as the kernel takes the data before the peer's reset arrives.
    // Repeating with short pauses gives the reset time to show.
    for (int i = 0; i < 200 && !failed; ++i) {
        failed = !client.sendAll(chunk);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(failed);  // and the process is still alive: no SIGPIPE
}

TEST_F(SocketPair, ShutdownWakesABlockedRecv) {
    // Starts at 99, a value a one-byte receive cannot return, so the 0 below must come from the
    // thread.
    std::atomic<ssize_t> result{99};
    std::thread reader([&] {
        char c;
        result = server.recv(&c, 1);
    });
    // Gives the reader time to block. Should it start late, a receive after the shutdown returns 0
    // as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.shutdown();
    reader.join();
    EXPECT_EQ(result.load(), 0);
}

TEST_F(SocketPair, MovedSocketKeepsTheConnection) {
    TcpSocket moved(std::move(server));
    // Ownership has moved, so the old object no longer refers to the descriptor and cannot close
    // it under the new one.
    EXPECT_FALSE(server.valid());
    ASSERT_TRUE(client.sendAll("z"));
    char c = 0;
    EXPECT_EQ(moved.recv(&c, 1), 1);
    EXPECT_EQ(c, 'z');
    // release hands over the descriptor without closing it, and the next object takes it on; the
    // send proves that the connection lived through both steps.
    const int fd = moved.release();
    EXPECT_FALSE(moved.valid());
    TcpSocket adopted(fd);
    EXPECT_TRUE(adopted.sendAll("y"));
}

TEST(SocketTest, ShutdownFromAnotherThreadUnblocksAccept) {
    TcpSocket listener;
    ASSERT_TRUE(listener.bind("127.0.0.1", 0));
    ASSERT_TRUE(listener.listen(1));
    std::atomic<bool> returned{false};
    // Starts as true, so the false expected later shows that accept really returned an invalid
    // socket.
    std::atomic<bool> gotValid{true};
    std::thread acceptor([&] {
        TcpSocket s = listener.accept();
        gotValid = s.valid();
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load());
    listener.shutdown();
    acceptor.join();
    EXPECT_FALSE(gotValid.load());
    // Closed only after the thread has ended. Closing earlier could free the descriptor number
    // while accept still uses it.
    listener.close();
    EXPECT_FALSE(listener.valid());
}

TEST(SocketTest, ConnectToAClosedPortIsRefused) {
    // Port 0 lets the system pick a free port, and closing the probe leaves a number on which
    // nothing listens.
    std::uint16_t port;
    {
        TcpSocket probe;
        ASSERT_TRUE(probe.bind("127.0.0.1", 0));
        port = probe.localPort();
    }  // bound but never listening, then closed
    TcpSocket s;
    errno = 0;
    EXPECT_FALSE(s.connect("127.0.0.1", port));
    EXPECT_EQ(errno, ECONNREFUSED);
}

TEST(SocketTest, ConnectByName) {
    TcpSocket listener;
    ASSERT_TRUE(listener.bind("127.0.0.1", 0));
    ASSERT_TRUE(listener.listen(1));
    TcpSocket client;
    // The listener has an IPv4 address only, so the name must lead to 127.0.0.1.
    ASSERT_TRUE(client.connect("localhost", listener.localPort()));
    TcpSocket server = listener.accept();
    EXPECT_TRUE(server.valid());
}

TEST(SocketTest, RebindAfterCloseSucceeds) {
    std::uint16_t port;
    {
        TcpSocket listener;
        ASSERT_TRUE(listener.bind("127.0.0.1", 0));
        ASSERT_TRUE(listener.listen(1));
        port = listener.localPort();
        TcpSocket client;
        ASSERT_TRUE(client.connect("127.0.0.1", port));
        TcpSocket server = listener.accept();
        ASSERT_TRUE(server.valid());
        server.close();  // leaves the server side in TIME_WAIT
    }
    // On Linux, binding a port that still has a connection in TIME_WAIT needs SO_REUSEADDR.
    TcpSocket again;
    EXPECT_TRUE(again.bind("127.0.0.1", port));
}

TEST(SocketTest, BadBindAddressAndUnusedSocket) {
    TcpSocket s;
    EXPECT_FALSE(s.bind("not-an-address", 0));
    // A socket that was never bound or connected answers with 0, an empty text, -1 or false, so
    // callers need no check beforehand.
    TcpSocket unused;
    EXPECT_EQ(unused.localPort(), 0);
    EXPECT_EQ(unused.peerAddress(), "");
    EXPECT_EQ(unused.bytesWaiting(), -1);
    char c;
    EXPECT_EQ(unused.recv(&c, 1), -1);
    EXPECT_FALSE(unused.sendAll("x"));
}

TEST(SocketTest, ResolveIPv4) {
    EXPECT_EQ(resolveIPv4("10.1.2.3"), "10.1.2.3");
    EXPECT_EQ(resolveIPv4("127.0.0.1"), "127.0.0.1");
    const auto local = resolveIPv4("localhost");
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(local->rfind("127.", 0), 0u);
    EXPECT_FALSE(resolveIPv4("").has_value());
}

// Looks in the kernel's IPv4 routing table for a destination of all zeros, which is how the
// default route appears. The heading line is skipped first, then the rest of each row after its
// second column. When the table cannot be opened, the answer is false.
bool hasDefaultRoute() {
    std::ifstream in("/proc/net/route");
    std::string iface, dest, rest;
    std::getline(in, rest);
    while (in >> iface >> dest) {
        if (dest == "00000000") return true;
        std::getline(in, rest);
    }
    return false;
}

TEST(SocketTest, LocalAddressIsReachableFromPeers) {
    const std::string address = localIPv4Address();
    in_addr parsed{};
    // inet_pton returns 1 only for a well-formed dotted address, so an empty text fails here as
    // well.
    ASSERT_EQ(::inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
    if (hasDefaultRoute()) {
        EXPECT_NE(address.rfind("127.", 0), 0u) << "with a default route the address must not be loopback";
    }
}

TEST(SocketTest, SplitHostPort) {
    // Ports from 1 to 65535 are accepted; 0, 65536, signs, trailing letters and an empty port give
    // the default of 80. The host is cut at the colon even when the port is refused.
    struct Case {
        const char* text;
        const char* host;
        std::uint16_t port;
    } cases[] = {
        {"example.com", "example.com", 80},  {"example.com:8080", "example.com", 8080},
        {"10.0.0.1:1", "10.0.0.1", 1},       {"host:65535", "host", 65535},
        {"host:65536", "host", 80},          {"host:0", "host", 80},
        {"host:", "host", 80},               {"host:12ab", "host", 80},
        {"host:-5", "host", 80},             {"host:999999", "host", 80},
        {"", "", 80},
    };
    for (const Case& c : cases) {
        const HostPort hp = splitHostPort(c.text, 80);
        EXPECT_EQ(hp.host, c.host) << c.text;
        EXPECT_EQ(hp.port, c.port) << c.text;
    }
}

}  // namespace
}  // namespace tdv::platform

namespace tdv::platform {
namespace {

// Fills both ends' queues: the server never reads, so a send that cannot go on ends at
// its time-out with bytes still queued on the client.
void fillQueues(TcpSocket& client) {
    ASSERT_TRUE(client.setSendTimeoutRealMs(200));
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 256; ++i)
        if (client.send(chunk.data(), chunk.size()) < 0) return;
    FAIL() << "256 MiB went into the queues of a connection never read";
}

TEST_F(SocketPair, AcknowledgedOnceThePeerHasTakenEveryByte) {
    ASSERT_TRUE(client.sendAll("small", 5));
    EXPECT_TRUE(client.waitUntilAcknowledged(5000, 20000)) << "loopback acknowledges at once";
    fillQueues(client);
    EXPECT_FALSE(client.waitUntilAcknowledged(50, 20000)) << "the peer has not taken the queued bytes";
    // The peer reads everything: the queue empties and the wait ends.
    std::thread reader([&] {
        std::string buffer(1 << 20, '\0');
        while (server.recv(buffer.data(), buffer.size()) > 0) {
        }
    });
    EXPECT_TRUE(client.waitUntilAcknowledged(20000, 20000));
    client.shutdown();
    reader.join();
}

TEST_F(SocketPair, AConnectionBrokenWithBytesQueuedIsNeverAcknowledged) {
    fillQueues(client);
    server.close();  // with unread bytes: the connection is reset
    EXPECT_FALSE(client.waitUntilAcknowledged(20000, 20000));
}

}  // namespace
}  // namespace tdv::platform

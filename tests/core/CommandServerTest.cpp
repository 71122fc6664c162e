// The command channel on an ephemeral loopback port, byte for byte.
#include "core/ChannelRecorder.h"
#include "core/CommandChannel.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <array>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace tdv::core {
namespace {

using test::binaryTicket;

// Builds the ten-byte length field that opens each message: the digits, then NULs. "123" becomes
// three digits and seven NULs, and anything beyond ten characters is cut off.
std::string field(const std::string& digits) {
    std::string f(10, '\0');
    digits.copy(f.data(), std::min<std::size_t>(digits.size(), 10));
    return f;
}

// Each test gets its own server, serving on a second thread, and talks to it from the test thread
// through real loopback sockets.
class CommandServerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(server.open(), CommandServer::StartError::None);
        // The server was built with port 0, so a real port number is known only after open().
        ASSERT_NE(server.port(), 0);
        serving = std::thread([this] { server.serve(); });
    }
    void TearDown() override {
        server.close();
        // A test may already have joined the thread, and a failed SetUp never starts it. Joining a
        // thread that is not joinable throws.
        if (serving.joinable()) serving.join();
    }

    platform::TcpSocket connectRaw() {
        platform::TcpSocket s;
        EXPECT_TRUE(s.connect("127.0.0.1", server.port()));
        s.setRecvTimeout(10000);  // a broken server fails the test instead of hanging it
        return s;
    }

    // Everything the server sends until it closes the connection.
    static std::string readToClose(platform::TcpSocket& s) {
        std::string all;
        std::array<char, 64> buf{};
        for (;;) {
            ssize_t n = s.recv(buf.data(), buf.size());
            if (n <= 0) break;
            all.append(buf.data(), static_cast<std::size_t>(n));
        }
        return all;
    }

    test::ChannelRecorder recorder;
    // Scaled so that the 30 s connection deadline lasts 150 real ms.
    platform::ScaledClock clock{0.005};
    // Port 0 lets the system choose a free port. The recorder and the clock are declared earlier
    // because the server is built from them.
    CommandServer server{recorder, clock, 0};
    std::thread serving;
};

TEST_F(CommandServerTest, TicketArrivesUnchangedOnceAndIsAnsweredOkWithNul) {
    // The largest length is above 65535, so it does not fit in 16 bits.
    for (std::size_t length : {std::size_t{1}, std::size_t{123}, std::size_t{70000}}) {
        SCOPED_TRACE(length);
        const std::string ticket = binaryTicket(length);
        auto s = connectRaw();
        ASSERT_TRUE(s.sendAll(field(std::to_string(length))));
        ASSERT_TRUE(s.sendAll(ticket));
        // Reading to the close checks that the reply is these three bytes and nothing after them.
        EXPECT_EQ(readToClose(s), std::string("Ok\0", 3));
    }
    auto got = recorder.tickets();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], binaryTicket(1));
    EXPECT_EQ(got[1], binaryTicket(123));
    EXPECT_EQ(got[2], binaryTicket(70000));
    EXPECT_EQ(recorder.startPages(), 0);
}

TEST_F(CommandServerTest, ZeroOrNonNumericLengthOpensTheStartPageWithoutReply) {
    // The last field has no NUL at all, so the server cannot count on finding an end mark within
    // the ten bytes.
    const std::string fields[] = {field("0"), field("abc"), field(""), std::string(10, 'x')};
    int expected = 0;
    for (const auto& f : fields) {
        auto s = connectRaw();
        ASSERT_TRUE(s.sendAll(f));
        EXPECT_EQ(readToClose(s), "");  // closed without a byte
        // The count is read right after the close, so the server has to act on the request before
        // it closes the connection.
        EXPECT_EQ(recorder.startPages(), ++expected);
    }
    EXPECT_TRUE(recorder.tickets().empty());
}

TEST_F(CommandServerTest, FieldCutShortByCloseIsStillRead) {
    auto s = connectRaw();
    // The shutdown that follows closes only the sending side. The server sees the end of the
    // message, while the client can still read a reply.
    ASSERT_TRUE(s.sendAll("0", 1));
    ::shutdown(s.fd(), SHUT_WR);
    EXPECT_EQ(readToClose(s), "");
    EXPECT_EQ(recorder.startPages(), 1);
}

TEST_F(CommandServerTest, ConnectionThatSendsNothingAsksForNothing) {
    auto s = connectRaw();
    ::shutdown(s.fd(), SHUT_WR);
    EXPECT_EQ(readToClose(s), "");
    // Receiving no byte at all differs from a length of zero, which would open the start page.
    EXPECT_EQ(recorder.startPages(), 0);
    EXPECT_TRUE(recorder.tickets().empty());
}

TEST_F(CommandServerTest, IncompletePayloadIsDroppedButAnswered) {
    auto s = connectRaw();
    ASSERT_TRUE(s.sendAll(field("50")));
    // Only 20 of the 50 announced bytes are sent. The "Ok" below therefore means that the server
    // is done with the message, not that a ticket was handed on.
    ASSERT_TRUE(s.sendAll(binaryTicket(20)));
    ::shutdown(s.fd(), SHUT_WR);
    EXPECT_EQ(readToClose(s), std::string("Ok\0", 3));
    EXPECT_TRUE(recorder.tickets().empty());
}

TEST_F(CommandServerTest, NegativeLengthGetsNoActionAndNoReply) {
    auto s = connectRaw();
    // "-5" reads as a number, so it is not treated like "abc", which counts as zero and opens the
    // start page.
    ASSERT_TRUE(s.sendAll(field("-5")));
    EXPECT_EQ(readToClose(s), "");
    EXPECT_TRUE(recorder.tickets().empty());
    EXPECT_EQ(recorder.startPages(), 0);
}

TEST_F(CommandServerTest, OverLimitLengthIsRefusedUnreadAndTheChannelGoesOn) {
    {
        auto s = connectRaw();
        // The smallest length that is refused. No payload follows, so the reply has to come
        // without one.
        ASSERT_TRUE(s.sendAll(field(std::to_string(MaxTicketLength + 1))));
        EXPECT_EQ(readToClose(s), std::string("Ok\0", 3));
    }
    {
        auto s = connectRaw();
        ASSERT_TRUE(s.sendAll(field("999999999")));
        EXPECT_EQ(readToClose(s), std::string("Ok\0", 3));
    }
    EXPECT_TRUE(recorder.tickets().empty());

    // A new connection after the two refusals shows that the server still accepts and handles
    // tickets.
    SendCommand("next", clock, server.port());
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{"next"});
}

TEST_F(CommandServerTest, LengthAtTheLimitIsAccepted) {
    // Together with the refusal of MaxTicketLength + 1 this fixes the limit as inclusive.
    SendCommand(binaryTicket(MaxTicketLength), clock, server.port());
    auto got = recorder.tickets();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], binaryTicket(MaxTicketLength));
}

TEST_F(CommandServerTest, SendCommandDeliversBytesAndTheEmptyRequest) {
    const std::string ticket = binaryTicket(123);
    SendCommand(ticket, clock, server.port());
    SendCommand(std::string(), clock, server.port());
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{ticket});
    // The empty request has no reply, so SendCommand may return before the server acted.
    EXPECT_TRUE(recorder.waitForStartPages(1));
    EXPECT_EQ(recorder.startPages(), 1);
}

TEST_F(CommandServerTest, HandlerThatThrowsDoesNotEndTheChannel) {
    recorder.throwOnTicket(true);
    {
        auto s = connectRaw();
        ASSERT_TRUE(s.sendAll(field("3") + "abc"));
        // The recorder throws before it stores the ticket, so nothing is recorded, yet the client
        // gets its usual reply.
        EXPECT_EQ(readToClose(s), std::string("Ok\0", 3));
    }
    recorder.throwOnTicket(false);
    SendCommand("xyz", clock, server.port());
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{"xyz"});
}

TEST_F(CommandServerTest, SilentClientIsGivenUpSoTheNextTicketGetsThrough) {
    auto silent = connectRaw();
    ASSERT_TRUE(silent.sendAll("12", 2));  // then nothing more
    // Connections are handled one at a time, so this call waits until the silent client's deadline
    // has passed: 30 s times 0.005 is 150 ms.
    SendCommand("after", clock, server.port());
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{"after"});
    // Its message was dropped unfinished when the deadline passed; it is still answered.
    EXPECT_EQ(readToClose(silent), std::string("Ok\0", 3));
    EXPECT_TRUE(recorder.tickets().size() == 1) << "nothing of the silent client was handed on";
}

// A client that sends one byte at a time, each well within the receive time-out, must
// not hold the channel past one deadline for the whole message.
TEST_F(CommandServerTest, TricklingClientIsCutOffAtTheConnectionDeadline) {
    // Both values are shared between the test thread and the trickler, hence atomic.
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    auto trickle = connectRaw();
    std::thread trickler([&] {
        // Ten field bytes and 100 payload bytes at 20 ms each take at least 2.2 s, far beyond the
        // 150 ms deadline. About eight bytes should get through before the cut.
        const std::string message = field("100") + std::string(100, 't');
        for (char ch : message) {
            // A failed send means that the server has closed the connection. The stop flag ends
            // the thread even if sends still succeed.
            if (stop || trickle.send(&ch, 1) != 1) return;
            ++sent;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the peer's pace, not a test wait
        }
    });
    // Queued behind the trickler; handled once its deadline (150 ms) has cut it off.
    SendCommand("queued", clock, server.port());
    stop = true;
    trickler.join();
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{"queued"});
    // If the server had read the whole message first, all 110 bytes would have been sent before
    // "queued" was answered, so setting stop cannot hide a missing cut-off.
    EXPECT_LT(sent.load(), 110) << "the trickler was not cut off before it finished";
}

TEST_F(CommandServerTest, CloseEndsServeAndReleasesThePort) {
    const auto port = server.port();
    server.close();
    // Returns only if close() has made serve() end. The thread is then no longer joinable, and
    // TearDown skips its own join.
    serving.join();
    platform::TcpSocket again;
    ASSERT_TRUE(again.create());
    // The port was noted before close(), and binding the same number shows that the server no
    // longer holds it.
    EXPECT_TRUE(again.bind("127.0.0.1", port));
}

// What SendCommand puts on the wire, captured by a raw listener.
class SendCommandWire : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(listener.create());
        ASSERT_TRUE(listener.bind("127.0.0.1", 0));
        ASSERT_TRUE(listener.listen(10));
    }
    // The time-out makes missing bytes fail the test instead of blocking it.
    platform::TcpSocket acceptOne() {
        auto c = listener.accept();
        EXPECT_TRUE(c.valid());
        c.setRecvTimeout(10000);
        return c;
    }
    platform::TcpSocket listener;
};

TEST_F(SendCommandWire, EmptyRequestIsTenBytesAndDoesNotWaitForAReply) {
    std::thread client([this] { SendCommand(std::string(), platform::systemClock(), listener.localPort()); });
    auto c = acceptOne();
    // Filled with 'x' so that bytes which never arrived cannot pass for the NUL padding.
    std::string got(10, 'x');
    ASSERT_EQ(c.recvAll(got.data(), got.size()), 10u);
    EXPECT_EQ(got, std::string("0\0\0\0\0\0\0\0\0\0", 10));
    // No reply is sent: the client closes by itself.
    char extra;
    // A result of 0 is the peer's orderly close, so this also shows that no eleventh byte was
    // sent.
    EXPECT_EQ(c.recv(&extra, 1), 0);
    client.join();
}

TEST_F(SendCommandWire, TicketIsFieldThenPayloadAndTheClientWaitsForOk) {
    const std::string ticket = binaryTicket(123);
    std::atomic<bool> returned{false};
    std::thread client([&] {
        SendCommand(ticket, platform::systemClock(), listener.localPort());
        // Set only after SendCommand has returned, which lets the test thread see whether the
        // client is still waiting.
        returned = true;
    });
    auto c = acceptOne();
    std::string got(10 + 123, 'x');
    ASSERT_EQ(c.recvAll(got.data(), got.size()), got.size());
    EXPECT_EQ(got.substr(0, 10), std::string("123\0\0\0\0\0\0\0", 10));
    EXPECT_EQ(got.substr(10), ticket);
    EXPECT_FALSE(returned);  // still waiting for the reply
    ASSERT_TRUE(c.sendAll("Ok\0", 3));
    char extra;
    // After the reply the client closes without sending anything more.
    EXPECT_EQ(c.recv(&extra, 1), 0);
    client.join();
    EXPECT_TRUE(returned);
}

TEST(SendCommand, RetriesTheConnectionForAServerThatIsStillStarting) {
    std::uint16_t port;
    {
        platform::TcpSocket probe;  // a port that was free a moment ago
        ASSERT_TRUE(probe.create());
        ASSERT_TRUE(probe.bind("127.0.0.1", 0));
        // The probe is destroyed at the end of this block, which frees the port again. With nobody
        // listening there, the client's first attempt is refused.
        port = probe.localPort();
    }
    test::ChannelRecorder recorder;
    test::ManualClock clock;
    std::thread client([&] { SendCommand("late", clock, port); });
    // The first attempt was refused: the client now waits to retry.
    ASSERT_TRUE(clock.waitForWaiters(1));
    CommandServer server(recorder, clock, port);
    // The server has to be open before the clock moves, or the retry would be refused as well.
    ASSERT_EQ(server.open(), CommandServer::StartError::None);
    std::thread serving([&] { server.serve(); });
    // Manual time stands still until it is advanced, so the client retries only now, when the
    // server is ready.
    clock.advance(100);
    client.join();
    server.close();
    serving.join();
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{"late"});
}

}  // namespace
}  // namespace tdv::core

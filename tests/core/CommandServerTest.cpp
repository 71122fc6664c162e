// The command channel on a socket in a private folder of the test, byte for byte.
#include "core/ChannelRecorder.h"
#include "core/CommandChannel.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/LocalSocket.h"
#include "support/TempDir.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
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

class CommandServerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(server.open(), CommandServer::StartError::None);
        serving = std::thread([this] { server.serve(); });
    }
    void TearDown() override {
        server.close();
        if (serving.joinable()) serving.join();
    }

    platform::LocalSocket connectRaw() {
        platform::LocalSocket s;
        EXPECT_TRUE(s.connect(path));
        s.setRecvTimeout(10000, platform::systemClock());  // a broken server fails the test instead of hanging it
        return s;
    }

    // Everything the server sends until it closes the connection.
    static std::string readToClose(platform::LocalSocket& s) {
        std::string all;
        std::array<char, 64> buf{};
        for (;;) {
            ssize_t n = s.recv(buf.data(), buf.size());
            if (n <= 0) break;
            all.append(buf.data(), static_cast<std::size_t>(n));
        }
        return all;
    }

    test::TempDir dir;
    const std::string path = dir.file("private/command.sock");
    test::ChannelRecorder recorder;
    // Scaled so that the 30 s connection deadline lasts 150 real ms.
    platform::ScaledClock clock{0.005};
    CommandServer server{recorder, clock, path};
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
        ASSERT_TRUE(s.sendAll(field(std::to_string(MaxTicketLength + 1))));
        EXPECT_EQ(readToClose(s), std::string("Ok\0", 3));
    }
    {
        auto s = connectRaw();
        ASSERT_TRUE(s.sendAll(field("999999999")));
        EXPECT_EQ(readToClose(s), std::string("Ok\0", 3));
    }
    EXPECT_TRUE(recorder.tickets().empty());

    SendCommand("next", path, clock);
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{"next"});
}

TEST_F(CommandServerTest, LengthAtTheLimitIsAccepted) {
    SendCommand(binaryTicket(MaxTicketLength), path, clock);
    auto got = recorder.tickets();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], binaryTicket(MaxTicketLength));
}

TEST_F(CommandServerTest, SendCommandDeliversBytesAndTheEmptyRequest) {
    const std::string ticket = binaryTicket(123);
    SendCommand(ticket, path, clock);
    SendCommand(std::string(), path, clock);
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
        EXPECT_EQ(readToClose(s), std::string("Ok\0", 3));
    }
    recorder.throwOnTicket(false);
    SendCommand("xyz", path, clock);
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{"xyz"});
}

TEST_F(CommandServerTest, SilentClientIsGivenUpSoTheNextTicketGetsThrough) {
    auto silent = connectRaw();
    ASSERT_TRUE(silent.sendAll("12", 2));  // then nothing more
    SendCommand("after", path, clock);
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{"after"});
    // Its message was dropped unfinished when the deadline passed; it is still answered.
    EXPECT_EQ(readToClose(silent), std::string("Ok\0", 3));
    EXPECT_TRUE(recorder.tickets().size() == 1) << "nothing of the silent client was handed on";
}

// A client that sends one byte at a time, each well within the receive time-out, must
// not hold the channel past one deadline for the whole message.
TEST_F(CommandServerTest, TricklingClientIsCutOffAtTheConnectionDeadline) {
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    auto trickle = connectRaw();
    std::thread trickler([&] {
        const std::string message = field("100") + std::string(100, 't');
        for (char ch : message) {
            if (stop || !trickle.sendAll(&ch, 1)) return;
            ++sent;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the peer's pace, not a test wait
        }
    });
    // Queued behind the trickler; handled once its deadline (150 ms) has cut it off.
    SendCommand("queued", path, clock);
    stop = true;
    trickler.join();
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{"queued"});
    EXPECT_LT(sent.load(), 110) << "the trickler was not cut off before it finished";
}

TEST_F(CommandServerTest, SocketAndFolderAreTheUsersAlone) {
    struct stat folder{}, socket{};
    ASSERT_EQ(::lstat(dir.file("private").c_str(), &folder), 0);
    ASSERT_EQ(::lstat(path.c_str(), &socket), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    EXPECT_EQ(socket.st_mode & 077, 0u);
    EXPECT_EQ(folder.st_uid, ::geteuid());
}

// Closed and opened again on the same path, as after an update that did not go through.
TEST_F(CommandServerTest, CloseRemovesTheSocketAndANewServerOpensOnTheSamePath) {
    server.close();
    serving.join();
    EXPECT_FALSE(platform::LocalSocket().connect(path));
    struct stat gone{};
    EXPECT_NE(::lstat(path.c_str(), &gone), 0) << "the socket file outlived close()";

    CommandServer again(recorder, clock, path);
    ASSERT_EQ(again.open(), CommandServer::StartError::None);
    std::thread servingAgain([&] { again.serve(); });
    SendCommand("reopened", path, clock);
    again.close();
    servingAgain.join();
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{"reopened"});
}

// A socket file left by a run that crashed is replaced; a file that is no socket is not.
TEST(CommandServerPath, StaleSocketIsReplacedOtherFilesAreLeftAlone) {
    test::TempDir dir;
    test::ChannelRecorder recorder;
    const std::string path = dir.file("private/command.sock");
    {
        // A run that ended without closing: its socket file stays.
        ASSERT_TRUE(platform::makePrivateFolder(dir.file("private")));
        platform::LocalSocket crashed;
        ASSERT_TRUE(crashed.create());
        ASSERT_TRUE(crashed.listen(path, 1));
    }
    struct stat left{};
    ASSERT_EQ(::lstat(path.c_str(), &left), 0);
    {
        CommandServer next(recorder, platform::systemClock(), path);
        EXPECT_EQ(next.open(), CommandServer::StartError::None);
        next.close();
    }
    std::ofstream(path) << "not a socket";
    CommandServer blocked(recorder, platform::systemClock(), path);
    EXPECT_EQ(blocked.open(), CommandServer::StartError::Bind);
    EXPECT_EQ(platform::readFile(path, 100).value_or(""), "not a socket");
}

// A run-time folder that another user could reach is tightened; one that is not a folder
// of this user (a link in the shared /tmp) keeps the server from opening.
TEST(CommandServerPath, TheFolderIsMadePrivateAndALinkIsRefused) {
    test::TempDir dir;
    test::ChannelRecorder recorder;
    ASSERT_EQ(::mkdir(dir.file("wide").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(dir.file("wide").c_str(), 0777), 0);
    {
        CommandServer server(recorder, platform::systemClock(), dir.file("wide/command.sock"));
        ASSERT_EQ(server.open(), CommandServer::StartError::None);
        struct stat sb{};
        ASSERT_EQ(::stat(dir.file("wide").c_str(), &sb), 0);
        EXPECT_EQ(sb.st_mode & 07777, 0700u);
        server.close();
    }
    ASSERT_EQ(::symlink(dir.file("wide").c_str(), dir.file("link").c_str()), 0);
    CommandServer linked(recorder, platform::systemClock(), dir.file("link/command.sock"));
    EXPECT_EQ(linked.open(), CommandServer::StartError::Bind);
}

// Connections that connect and say nothing are served beside the ticket that follows
// them: the clock never moves, so a server that took them one at a time would still be
// waiting on the first.
TEST(CommandServerSideBySide, FourSilentConnectionsDoNotHoldUpATicket) {
    test::TempDir dir;
    const std::string path = dir.file("private/command.sock");
    test::ChannelRecorder recorder;
    test::ManualClock clock;
    clock.setSocketScale(1000.0);  // a wait on a silent connection outlasts the test
    CommandServer server(recorder, clock, path);
    ASSERT_EQ(server.open(), CommandServer::StartError::None);
    std::thread serving([&] { server.serve(); });

    std::vector<platform::LocalSocket> silent(4);
    for (auto& s : silent) ASSERT_TRUE(s.connect(path));
    std::thread second([&] { SendCommand("real ticket", path, clock); });
    EXPECT_TRUE(recorder.waitForTickets(1)) << "the ticket waited behind the silent connections";
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{"real ticket"});
    for (auto& s : silent) {
        pollfd p{s.fd(), POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 0), 0) << "a silent connection was answered or closed";
    }

    server.close();  // also ends the silent connections, long before their deadline
    second.join();
    serving.join();
    for (auto& s : silent) {
        char byte;
        EXPECT_EQ(s.recv(&byte, 1), 0);
    }
}

TEST(CommandServerSideBySide, AConnectionBeyondTheBoundIsClosedAtOnce) {
    test::TempDir dir;
    const std::string path = dir.file("private/command.sock");
    test::ChannelRecorder recorder;
    test::ManualClock clock;
    clock.setSocketScale(1000.0);
    CommandServer server(recorder, clock, path);
    ASSERT_EQ(server.open(), CommandServer::StartError::None);
    std::thread serving([&] { server.serve(); });

    std::vector<platform::LocalSocket> held(CommandServer::MaxConnections);
    for (auto& s : held) ASSERT_TRUE(s.connect(path));
    platform::LocalSocket extra;
    ASSERT_TRUE(extra.connect(path));
    extra.setRecvTimeout(10000, platform::systemClock());  // a failure, not a hang
    char byte;
    EXPECT_EQ(extra.recv(&byte, 1), 0) << "the connection over the bound was not closed";
    for (auto& s : held) {
        pollfd p{s.fd(), POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 0), 0) << "a connection within the bound was closed";
    }
    server.close();
    serving.join();
    EXPECT_TRUE(recorder.tickets().empty());
}

// What SendCommand puts on the wire, captured by a raw listener.
class SendCommandWire : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(listener.create());
        ASSERT_TRUE(listener.listen(path, 10));
    }
    platform::LocalSocket acceptOne() {
        auto c = listener.accept();
        EXPECT_TRUE(c.valid());
        c.setRecvTimeout(10000, platform::systemClock());
        return c;
    }
    test::TempDir dir;
    const std::string path = dir.file("command.sock");
    platform::LocalSocket listener;
};

TEST_F(SendCommandWire, EmptyRequestIsTenBytesAndDoesNotWaitForAReply) {
    std::thread client([this] { SendCommand(std::string(), path); });
    auto c = acceptOne();
    std::string got(10, 'x');
    ASSERT_EQ(c.recvAll(got.data(), got.size()), 10u);
    EXPECT_EQ(got, std::string("0\0\0\0\0\0\0\0\0\0", 10));
    // No reply is sent: the client closes by itself.
    char extra;
    EXPECT_EQ(c.recv(&extra, 1), 0);
    client.join();
}

TEST_F(SendCommandWire, TicketIsFieldThenPayloadAndTheClientWaitsForOk) {
    const std::string ticket = binaryTicket(123);
    std::atomic<bool> returned{false};
    std::thread client([&] {
        SendCommand(ticket, path);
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
    EXPECT_EQ(c.recv(&extra, 1), 0);
    client.join();
    EXPECT_TRUE(returned);
}

TEST(SendCommand, RetriesTheConnectionForAServerThatIsStillStarting) {
    test::TempDir dir;
    const std::string path = dir.file("private/command.sock");
    test::ChannelRecorder recorder;
    test::ManualClock clock;
    std::thread client([&] { SendCommand("late", path, clock); });
    // The first attempt was refused: the client now waits to retry.
    ASSERT_TRUE(clock.waitForWaiters(1));
    CommandServer server(recorder, clock, path);
    ASSERT_EQ(server.open(), CommandServer::StartError::None);
    std::thread serving([&] { server.serve(); });
    clock.advance(100);
    client.join();
    server.close();
    serving.join();
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{"late"});
}

}  // namespace
}  // namespace tdv::core

// A second instance forwarding its argument to whoever of this user listens on the command socket.
#include "core/ChannelRecorder.h"
#include "core/CommandChannel.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/LocalSocket.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

namespace tdv::core {
namespace {

class ForwardTicketTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(listener.create());
        ASSERT_TRUE(listener.listen(path, 10));
    }
    bool connectionWaiting() {
        pollfd p{listener.fd(), POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    std::string received(platform::LocalSocket& c, std::size_t length) {
        std::string s(length, '\0');
        s.resize(c.recvAll(s.data(), s.size()));
        return s;
    }
    test::TempDir dir;
    const std::string path = dir.file("command.sock");
    platform::LocalSocket listener;
};

TEST_F(ForwardTicketTest, TicketBytesAreSentUnchangedAndTheFileIsDeleted) {
    const std::string bytes = test::binaryTicket(123);
    const std::string ticketPath = dir.file("t.tdm");
    std::ofstream(ticketPath, std::ios::binary) << bytes;

    ForwardOutcome result = ForwardOutcome::NotTaken;
    std::thread second([&] { result = ForwardTicket(ticketPath, path); });
    auto c = listener.accept();
    ASSERT_TRUE(c.valid());
    c.setRecvTimeout(10000, platform::systemClock());
    EXPECT_EQ(received(c, 10), std::string("123\0\0\0\0\0\0\0", 10));
    EXPECT_EQ(received(c, 123), bytes);
    c.sendAll("Ok\0", 3);
    second.join();
    EXPECT_EQ(result, ForwardOutcome::Sent);
    EXPECT_FALSE(platform::fileExists(ticketPath));
}

TEST_F(ForwardTicketTest, EmptyArgumentAsksForTheStartPage) {
    std::thread second([&] { ForwardTicket("", path); });
    auto c = listener.accept();
    ASSERT_TRUE(c.valid());
    c.setRecvTimeout(10000, platform::systemClock());
    EXPECT_EQ(received(c, 11), std::string("0\0\0\0\0\0\0\0\0\0", 10));  // then closed
    second.join();
}

TEST_F(ForwardTicketTest, MissingOrEmptyTicketFileSendsNothing) {
    const std::string empty = dir.file("empty.tdm");
    std::ofstream(empty, std::ios::binary).flush();
    for (const std::string& arg : {std::string("none"), dir.file("gone.tdm"), empty}) {
        SCOPED_TRACE(arg);
        EXPECT_EQ(ForwardTicket(arg, path), ForwardOutcome::NothingSent);
        EXPECT_FALSE(connectionWaiting());
    }
}

TEST_F(ForwardTicketTest, ReachesARunningCommandServer) {
    listener.close();
    test::ChannelRecorder recorder;
    CommandServer server(recorder, platform::systemClock(), dir.file("private/command.sock"));
    ASSERT_EQ(server.open(), CommandServer::StartError::None);
    std::thread serving([&] { server.serve(); });
    const std::string ticketPath = dir.file("t.tdm");
    std::ofstream(ticketPath, std::ios::binary) << test::binaryTicket(999);
    ForwardTicket(ticketPath, dir.file("private/command.sock"));
    server.close();
    serving.join();
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{test::binaryTicket(999)});
}

// A ticket handed over while the running instance is still starting (its channel opens
// only after the settings and the first-run questions) reaches it once it listens, and
// its file goes only then.
TEST_F(ForwardTicketTest, AnInstanceThatListensLateStillGetsTheTicket) {
    listener.close();
    const std::string socketPath = dir.file("private/command.sock");
    const std::string ticketPath = dir.file("t.tdm");
    std::ofstream(ticketPath, std::ios::binary) << test::binaryTicket(77);
    test::ManualClock clock;
    const std::uint64_t start = clock.tickCount();
    auto forwarded = std::async(std::launch::async, [&] { return ForwardTicket(ticketPath, socketPath, clock); });
    // Far past the ten connection attempts of one send, nobody listening yet.
    ASSERT_TRUE(clock.runUntil([&] { return clock.tickCount() >= start + 5000; }));
    EXPECT_TRUE(platform::fileExists(ticketPath)) << "kept while no instance took it";

    test::ChannelRecorder recorder;
    CommandServer server(recorder, platform::systemClock(), socketPath);
    ASSERT_EQ(server.open(), CommandServer::StartError::None);
    std::thread serving([&] { server.serve(); });
    ASSERT_TRUE(clock.runUntil([&] { return forwarded.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(forwarded.get(), ForwardOutcome::Sent);
    server.close();
    serving.join();
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{test::binaryTicket(77)});
    EXPECT_FALSE(platform::fileExists(ticketPath));
}

// A ticket nobody takes stays in its file, and the second instance says so.
TEST_F(ForwardTicketTest, ATicketNoInstanceTakesStaysInItsFile) {
    listener.close();
    const std::string ticketPath = dir.file("t.tdm");
    std::ofstream(ticketPath, std::ios::binary) << test::binaryTicket(40);
    test::ManualClock clock;
    auto forwarded =
        std::async(std::launch::async, [&] { return ForwardTicket(ticketPath, dir.file("none.sock"), clock); });
    ASSERT_TRUE(clock.runUntil([&] { return forwarded.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(forwarded.get(), ForwardOutcome::NotTaken);
    EXPECT_GE(clock.tickCount(), 1000000 + TicketHandOffWaitMs);
    auto kept = ReadTicketFileKept(ticketPath);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(*kept, test::binaryTicket(40));
}

// A connection the running instance closes without its "Ok" (one beyond the connections it
// serves at once) took nothing: the ticket is sent again.
TEST_F(ForwardTicketTest, AConnectionClosedWithoutItsOkIsTriedAgain) {
    const std::string ticketPath = dir.file("t.tdm");
    std::ofstream(ticketPath, std::ios::binary) << test::binaryTicket(12);
    test::ManualClock clock;
    auto forwarded = std::async(std::launch::async, [&] { return ForwardTicket(ticketPath, path, clock); });
    {
        auto refused = listener.accept();
        ASSERT_TRUE(refused.valid());
    }  // closed unread
    std::atomic<bool> accepted{false};
    std::thread answering([&] {
        auto c = listener.accept();
        accepted = true;
        c.setRecvTimeout(10000, platform::systemClock());
        received(c, 10 + 12);
        c.sendAll("Ok\0", 3);
    });
    ASSERT_TRUE(clock.runUntil([&] { return accepted.load(); }));
    answering.join();
    EXPECT_EQ(forwarded.get(), ForwardOutcome::Sent);
    EXPECT_FALSE(platform::fileExists(ticketPath));
}

}  // namespace
}  // namespace tdv::core

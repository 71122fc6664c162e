// A second instance forwarding its argument to whoever of this user listens on the command socket.
#include "core/ChannelRecorder.h"
#include "core/CommandChannel.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/LocalSocket.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <fstream>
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

    bool result = true;
    std::thread second([&] { result = ForwardTicket(ticketPath, path); });
    auto c = listener.accept();
    ASSERT_TRUE(c.valid());
    c.setRecvTimeout(10000, platform::systemClock());
    EXPECT_EQ(received(c, 10), std::string("123\0\0\0\0\0\0\0", 10));
    EXPECT_EQ(received(c, 123), bytes);
    c.sendAll("Ok\0", 3);
    second.join();
    EXPECT_FALSE(result);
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
        EXPECT_FALSE(ForwardTicket(arg, path));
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

}  // namespace
}  // namespace tdv::core

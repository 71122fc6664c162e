// The running instance's own argument; HandleOwnArgument starts the channel on the user's socket.
#include "core/ChannelRecorder.h"
#include "core/CommandChannel.h"
#include "core/SessionValues.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace tdv::core {
namespace {

class OwnArgumentTest : public testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_RUNTIME_DIR", dir.file("run").c_str(), 1); }
    void TearDown() override {
        channel.closeServer();
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::string ticketFile(const std::string& bytes) {
        const std::string path = dir.file("ticket.tdm");
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    test::TempDir dir;
    test::ChannelRecorder recorder;
    SessionValues session;
    CommandChannel channel{recorder, platform::systemClock(), session};
};

TEST_F(OwnArgumentTest, WhileLoggedOutTheTicketWaitsForTheFirstLogin) {
    const std::string bytes = test::binaryTicket(123);
    const std::string path = ticketFile(bytes);
    ASSERT_TRUE(session.isLoggedOut());

    EXPECT_TRUE(channel.HandleOwnArgument(path, false, true));
    EXPECT_FALSE(platform::fileExists(path));
    EXPECT_TRUE(recorder.tickets().empty());
    EXPECT_TRUE(channel.hasSavedTicket());
    EXPECT_EQ(recorder.startPages(), 0);

    channel.handleSavedTicket();
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{bytes});
}

TEST_F(OwnArgumentTest, WhenLoggedInTheTicketIsHandedOnAtOnce) {
    session.setLoggedOut(false);
    const std::string path = ticketFile("ticket bytes");
    EXPECT_TRUE(channel.HandleOwnArgument(path, false, true));
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{"ticket bytes"});
    EXPECT_FALSE(channel.hasSavedTicket());
}

TEST_F(OwnArgumentTest, MissingTicketFileIsIgnored) {
    EXPECT_TRUE(channel.HandleOwnArgument("none", false, true));
    EXPECT_FALSE(channel.hasSavedTicket());
    EXPECT_TRUE(recorder.tickets().empty());
    EXPECT_EQ(recorder.startPages(), 0);
}

TEST_F(OwnArgumentTest, StartPageOnlyAfterTheFirstStartAndWhenTheServiceWasReachable) {
    struct Case {
        bool justCreated;
        bool reachable;
        int startPages;
    };
    const Case cases[] = {{false, true, 1}, {true, true, 0}, {false, false, 0}, {true, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "justCreated=" << c.justCreated << " reachable=" << c.reachable);
        test::ChannelRecorder local;
        CommandChannel own(local, platform::systemClock(), session);
        EXPECT_TRUE(own.HandleOwnArgument("", c.justCreated, c.reachable));
        own.closeServer();
        EXPECT_EQ(local.startPages(), c.startPages);
    }
}

TEST_F(OwnArgumentTest, StartsTheChannelOnTheUsersSocket) {
    channel.HandleOwnArgument("", true, false);
    EXPECT_EQ(channel.serverSocketPath(), dir.file("run/tolvane-dovrel/command.sock"));
    SendCommand("over the channel", commandSocketPath());
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{"over the channel"});
}

// After a close the channel opens again on the same socket, as after an update that
// did not go through.
TEST_F(OwnArgumentTest, ClosedChannelOpensAgain) {
    channel.startServerThread();
    channel.closeServer();
    EXPECT_EQ(channel.serverSocketPath(), "");
    channel.startServerThread();
    SendCommand("after the reopen", commandSocketPath());
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{"after the reopen"});
}

}  // namespace
}  // namespace tdv::core

// Start-up paths that open the command channel or talk to it on the real port.
#include "core/ChannelRecorder.h"
#include "core/StartupFixture.h"

#include <fstream>
#include <thread>

namespace tdv::core {
namespace {

using StartupOnPortTest = test::StartupFixture;

// No probe file exists yet, which makes this a first start. The service is reachable, so only the
// first start can be what keeps the start page closed.
TEST_F(StartupOnPortTest, FirstStartCreatesTheProbeFileAndDoesNotOpenTheStartPage) {
    services.reachable = true;
    auto r = start(commandLine(""));
    EXPECT_TRUE(r.keepRunning);
    EXPECT_TRUE(platform::fileExists(probeFile()));
    EXPECT_EQ(shell.promptsInstalled, 1);
    EXPECT_EQ(shell.prompts.scanAsked(), 1);  // the first-run scan prompt could be shown
    EXPECT_EQ(shell.windowsCreated, 1);
    EXPECT_EQ(services.mainWindowsOpened, 1) << "the download dispatcher starts with the window";
    EXPECT_EQ(services.sessionsStarted, 1);
    EXPECT_EQ(recorder.startPages(), 0);
    EXPECT_TRUE(shell.messages.empty());

    SessionValues& s = session();
    EXPECT_EQ(s.serviceHost(), platform::deployment()->DefaultServiceHost);
    EXPECT_EQ(s.identity().memberName, "Visitor");
    EXPECT_EQ(s.identity().memberPassword, platform::deployment()->GuestPassword);
    EXPECT_EQ(s.identity().connectionSpeed, appSettings().current()->settings.ConnType);
    EXPECT_FALSE(s.listenerOpen());
    // Compares addresses: the services must be given the shared settings object itself, not a copy
    // of it.
    EXPECT_EQ(services.loadedSettings, &appSettings());

    // The channel runs: a ticket sent now reaches the handler.
    SendCommand("after start");
    // The reply to the ticket has arrived when SendCommand returns, so no wait is needed before
    // reading the recorder.
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{"after start"});
}

TEST_F(StartupOnPortTest, LaterStartOpensTheStartPageOnlyWhenTheServiceWasReachable) {
    // An existing probe file is what makes this a later start. The directory has to be there
    // before the file can be created in it.
    ASSERT_TRUE(platform::makeDirectories(home));
    ASSERT_TRUE(platform::createEmptyFile(probeFile()));
    writeRegistry("LoadWithWindows", "1");

    services.reachable = false;
    EXPECT_TRUE(start(commandLine("")).keepRunning);
    // Both starts share one recorder. The count is still 0 here, so the 1 at the end belongs to
    // the second start alone.
    EXPECT_EQ(recorder.startPages(), 0);

    // Both starts run in this one process. Without freeing the port and the lock, the second would
    // find an instance already running.
    services.channel.closeServer();  // as if that instance had ended
    releaseInstanceLock();
    services.reachable = true;
    EXPECT_TRUE(start(commandLine("")).keepRunning);
    EXPECT_EQ(recorder.startPages(), 1);
}

TEST_F(StartupOnPortTest, AutomaticStartWithLoadWithWindowsOnIgnoresTheWordNone) {
    writeRegistry("LoadWithWindows", "1");
    auto r = start(commandLine("none"));
    EXPECT_TRUE(r.keepRunning);
    EXPECT_EQ(shell.windowsCreated, 1);
    // The word is neither kept as a ticket for later nor handed on now, and start-up goes on as
    // usual.
    EXPECT_FALSE(services.channel.hasSavedTicket());
    EXPECT_TRUE(recorder.tickets().empty());
    EXPECT_EQ(services.napsterDestroyed, 0);
}

TEST_F(StartupOnPortTest, WithoutWindowsTheMainWindowsWorkIsStartedAtStartUp) {
    writeRegistry("LoadWithWindows", "1");
    auto c = commandLine("");
    // Without a window the work behind it must still start. The counts of exactly 1 also rule out
    // starting it twice.
    c.headless = true;
    EXPECT_TRUE(start(c).keepRunning);
    EXPECT_EQ(services.mainWindowsOpened, 1);
    EXPECT_EQ(services.sessionsStarted, 1);
}

TEST_F(StartupOnPortTest, OwnTicketIsSavedUntilTheFirstLogin) {
    writeRegistry("LoadWithWindows", "1");
    const std::string path = root.file("own.tdm");
    std::ofstream(path, std::ios::binary) << test::binaryTicket(300);
    EXPECT_TRUE(start(commandLine(path)).keepRunning);
    // The file is gone before any login, so from here on the ticket exists only in the channel
    // until handleSavedTicket hands it over.
    EXPECT_FALSE(platform::fileExists(path));
    EXPECT_TRUE(recorder.tickets().empty());
    services.channel.handleSavedTicket();
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{test::binaryTicket(300)});
}

// The test plays the running instance: it holds the lock and serves the port.
class SecondInstanceTest : public StartupOnPortTest {
protected:
    // The lock is taken and the port served before a test calls start(), so that call finds an
    // instance already running. serve() blocks until the server is closed, hence its own thread.
    void SetUp() override {
        StartupOnPortTest::SetUp();
        ASSERT_EQ(running.acquire(platform::defaultInstanceLockPath()), platform::InstanceLockResult::Acquired);
        ASSERT_EQ(server.open(), CommandServer::StartError::None) << "port " << CommandPort << " is busy";
        serving = std::thread([this] { server.serve(); });
    }
    // close() lets serve() return, and only then can join() finish. This comes before the base
    // TearDown, because the serving thread uses the recorder that belongs to the base fixture.
    void TearDown() override {
        server.close();
        serving.join();
        StartupOnPortTest::TearDown();
    }
    platform::InstanceLock running;
    CommandServer server{recorder, platform::systemClock()};
    std::thread serving;
};

TEST_F(SecondInstanceTest, ForwardsTheTicketBytesDeletesTheFileAndEnds) {
    const std::string bytes = test::binaryTicket(123);
    const std::string path = root.file("download.tdm");
    std::ofstream(path, std::ios::binary) << bytes;

    auto r = start(commandLine(path));
    // The second instance ends without going on to its own start-up. Handing the ticket over
    // counts as success, so the status is 0.
    EXPECT_FALSE(r.keepRunning);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_FALSE(platform::fileExists(path));
    // Forwarding a ticket waits for the reply, so the recorder is up to date once start() has
    // returned.
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{bytes});
    EXPECT_EQ(shell.windowsCreated, 0);
    EXPECT_EQ(services.mainWindowsOpened, 0);
    EXPECT_EQ(services.sessionsStarted, 0);
}

TEST_F(SecondInstanceTest, WithoutArgumentAsksTheRunningInstanceForTheStartPage) {
    auto r = start(commandLine(""));
    EXPECT_FALSE(r.keepRunning);
    EXPECT_EQ(r.exitStatus, 0);
    // An empty request gets no reply, so start() may return before the server has acted. Reading
    // the count at once would be a race.
    EXPECT_TRUE(recorder.waitForStartPages(1));
    EXPECT_EQ(shell.windowsCreated, 0);
}

}  // namespace
}  // namespace tdv::core

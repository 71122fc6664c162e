// Start-up paths that open the command channel or talk to it on its socket.
#include "core/ChannelRecorder.h"
#include "core/StartupFixture.h"

#include <fstream>
#include <memory>
#include <thread>

namespace tdv::core {
namespace {

using StartupOnSocketTest = test::StartupFixture;

// Nothing here makes the probe file beforehand, so this is a first start: it must leave the file
// behind, and it asks for no start page although the service is reachable. The next test has the
// file in place and gets one.
TEST_F(StartupOnSocketTest, FirstStartCreatesTheProbeFileAndDoesNotOpenTheStartPage) {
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

    SessionValues& s = services.values;
    EXPECT_EQ(s.serviceHost(), platform::deployment()->DefaultServiceHost);
    EXPECT_EQ(s.identity().memberName, "Visitor");
    EXPECT_EQ(s.identity().memberPassword, platform::deployment()->GuestPassword);
    EXPECT_EQ(s.identity().connectionSpeed, appSettings().current()->settings.ConnType);
    EXPECT_FALSE(s.listenerOpen());
    // Pointers are compared: the program's own settings object must have been handed over, and an
    // equal copy would not pass.
    EXPECT_EQ(services.loadedSettings, &appSettings());

    // The channel runs: a ticket sent now reaches the handler.
    SendCommand("after start", core::commandSocketPath());
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{"after start"});
}

TEST_F(StartupOnSocketTest, LaterStartOpensTheStartPageOnlyWhenTheServiceWasReachable) {
    ASSERT_TRUE(platform::makeDirectories(home));
    ASSERT_TRUE(platform::createEmptyFile(probeFile()));
    writeRegistry("LoadWithWindows", "1");

    services.reachable = false;
    EXPECT_TRUE(start(commandLine("")).keepRunning);
    EXPECT_EQ(recorder.startPages(), 0);

    services.channel.closeServer();  // as if that instance had ended
    // A start that finds the lock held hands over to the running instance and returns keepRunning
    // false, so the lock must be free before the second start.
    releaseInstanceLock();
    services.reachable = true;
    EXPECT_TRUE(start(commandLine("")).keepRunning);
    EXPECT_EQ(recorder.startPages(), 1);
}

// The command-line parser passes "none" on like a file name, so start-up itself must not take it
// for a ticket path. Nothing may be saved for the login and nothing may reach the handler.
TEST_F(StartupOnSocketTest, AutomaticStartWithLoadWithWindowsOnIgnoresTheWordNone) {
    writeRegistry("LoadWithWindows", "1");
    auto r = start(commandLine("none"));
    EXPECT_TRUE(r.keepRunning);
    EXPECT_EQ(shell.windowsCreated, 1);
    EXPECT_FALSE(services.channel.hasSavedTicket());
    EXPECT_TRUE(recorder.tickets().empty());
    EXPECT_EQ(services.napsterDestroyed, 0);
}

TEST_F(StartupOnSocketTest, WithoutWindowsTheMainWindowsWorkIsStartedAtStartUp) {
    writeRegistry("LoadWithWindows", "1");
    auto c = commandLine("");
    // Set on the parsed result, as the --headless switch would do. With no window to start the
    // dispatcher and the session, start-up has to do it.
    c.headless = true;
    EXPECT_TRUE(start(c).keepRunning);
    EXPECT_EQ(services.mainWindowsOpened, 1);
    EXPECT_EQ(services.sessionsStarted, 1);
}

TEST_F(StartupOnSocketTest, OwnTicketIsSavedUntilTheFirstLogin) {
    writeRegistry("LoadWithWindows", "1");
    const std::string path = root.file("own.tdm");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before start() reads it. At 300 bytes the ticket holds every byte value, so a cut at a
    // NUL would show.
    std::ofstream(path, std::ios::binary) << test::binaryTicket(300);
    EXPECT_TRUE(start(commandLine(path)).keepRunning);
    EXPECT_FALSE(platform::fileExists(path));
    EXPECT_TRUE(recorder.tickets().empty());
    // Plays the first login: the ticket kept by the channel goes to the handler here, although its
    // file is already gone.
    services.channel.handleSavedTicket();
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{test::binaryTicket(300)});
}

// The test plays the running instance: it holds the lock and serves the socket.
class SecondInstanceTest : public StartupOnSocketTest {
protected:
    // The socket must be open before the thread serves it, and lock and server must both be in
    // place before a test calls start(). A failed ASSERT returns early with the server null or the
    // thread unstarted, which TearDown allows for.
    void SetUp() override {
        StartupOnSocketTest::SetUp();
        ASSERT_EQ(running.acquire(platform::defaultInstanceLockPath()), platform::InstanceLockResult::Acquired);
        server = std::make_unique<CommandServer>(recorder, platform::systemClock(), core::commandSocketPath());
        ASSERT_EQ(server->open(), CommandServer::StartError::None);
        serving = std::thread([this] { server->serve(); });
    }
    void TearDown() override {
        // close() makes serve() return; joining first would wait for ever.
        if (server) server->close();
        if (serving.joinable()) serving.join();
        StartupOnSocketTest::TearDown();
    }
    platform::InstanceLock running;
    // Made in SetUp, once the fixture's run-time folder is the environment's.
    std::unique_ptr<CommandServer> server;
    // Must be joined before the fixture goes: its loop uses the server through this, and a
    // std::thread destroyed while joinable ends the program.
    std::thread serving;
};

TEST_F(SecondInstanceTest, ForwardsTheTicketBytesDeletesTheFileAndEnds) {
    const std::string bytes = test::binaryTicket(123);
    const std::string path = root.file("download.tdm");
    std::ofstream(path, std::ios::binary) << bytes;

    auto r = start(commandLine(path));
    EXPECT_FALSE(r.keepRunning);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_FALSE(platform::fileExists(path));
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{bytes});
    EXPECT_EQ(shell.windowsCreated, 0);
    EXPECT_EQ(services.mainWindowsOpened, 0);
    EXPECT_EQ(services.sessionsStarted, 0);
}

TEST_F(SecondInstanceTest, WithoutArgumentAsksTheRunningInstanceForTheStartPage) {
    auto r = start(commandLine(""));
    EXPECT_FALSE(r.keepRunning);
    EXPECT_EQ(r.exitStatus, 0);
    // This request gets no reply, so start() may return before the server's thread has counted it;
    // a ticket, which is answered, needs no such wait.
    EXPECT_TRUE(recorder.waitForStartPages(1));
    EXPECT_EQ(shell.windowsCreated, 0);
}

// Without windows the channel is the program folder's, beside the windowed client's; a
// start page is never opened, and the client's own ticket waits for the first login.
TEST_F(StartupOnSocketTest, WithoutWindowsTheChannelIsTheProgramFoldersAndOpensNoStartPage) {
    ASSERT_TRUE(platform::makeDirectories(home));
    ASSERT_TRUE(platform::createEmptyFile(probeFile()));
    writeRegistry("LoadWithWindows", "1");
    // With the probe file and a reachable service a windowed start would open the start page, so
    // the zero at the end comes from running headless.
    services.reachable = true;
    const std::string path = root.file("own.tdm");
    std::ofstream(path, std::ios::binary) << "headless ticket";
    auto c = commandLine(path);
    c.headless = true;
    EXPECT_TRUE(start(c).keepRunning);
    EXPECT_EQ(services.channel.serverSocketPath(), core::commandSocketPath(true, home));
    EXPECT_NE(core::commandSocketPath(true, home), core::commandSocketPath());
    EXPECT_TRUE(services.channel.hasSavedTicket());

    SendCommand("handed over", core::commandSocketPath(true, home));
    // The saved ticket does not block the channel: one sent in from outside is handled at once and
    // so comes before the client's own.
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{"handed over"});
    services.channel.handleSavedTicket();
    EXPECT_EQ(recorder.tickets(), (std::vector<std::string>{"handed over", "headless ticket"}));
    EXPECT_EQ(recorder.startPages(), 0) << "no start page at start-up";
}

// The test plays a headless client on the home: it holds that home's lock and serves its socket.
class HeadlessSecondInstanceTest : public StartupOnSocketTest {
protected:
    void SetUp() override {
        StartupOnSocketTest::SetUp();
        // The lock file lies in the home folder, so the folder has to exist before the lock can be
        // taken.
        ASSERT_TRUE(platform::makeDirectories(home));
        ASSERT_EQ(running.acquire(platform::joinPath(home, "TolvaneMP3.lock")), platform::InstanceLockResult::Acquired);
        server = std::make_unique<CommandServer>(recorder, platform::systemClock(), core::commandSocketPath(true, home));
        ASSERT_EQ(server->open(), CommandServer::StartError::None);
        serving = std::thread([this] { server->serve(); });
    }
    void TearDown() override {
        if (server) server->close();
        if (serving.joinable()) serving.join();
        StartupOnSocketTest::TearDown();
    }
    core::CommandLine headless(const std::string& argument) const {
        auto c = commandLine(argument);
        c.headless = true;
        return c;
    }
    platform::InstanceLock running;
    std::unique_ptr<CommandServer> server;
    std::thread serving;
};

TEST_F(HeadlessSecondInstanceTest, ATicketIsHandedToTheHeadlessClientOfTheHome) {
    const std::string path = root.file("download.tdm");
    std::ofstream(path, std::ios::binary) << test::binaryTicket(77);
    auto r = start(headless(path));
    EXPECT_FALSE(r.keepRunning);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_FALSE(platform::fileExists(path));
    EXPECT_EQ(recorder.tickets(), std::vector<std::string>{test::binaryTicket(77)});
    EXPECT_EQ(services.sessionsStarted, 0);
}

// Where a windowed second instance asks for the start page and ends with 0, a headless one sends
// nothing and ends with 1. The word "none" counts as no ticket here too.
TEST_F(HeadlessSecondInstanceTest, WithoutATicketItSaysOneRunsAndEnds) {
    for (const char* argument : {"", "none"}) {
        SCOPED_TRACE(argument);
        auto r = start(headless(argument));
        EXPECT_FALSE(r.keepRunning);
        EXPECT_EQ(r.exitStatus, 1);
    }
    EXPECT_TRUE(recorder.tickets().empty());
    EXPECT_EQ(recorder.startPages(), 0);
}

}  // namespace
}  // namespace tdv::core

// Start-up paths that never reach the command-channel port.
#include "core/StartupFixture.h"

#include <fstream>

namespace tdv::core {
namespace {

using StartupTest = test::StartupFixture;

// The argument "none" stands for the automatic start. With "0" stored for LoadWithWindows such a
// start has nothing to do, so it ends with status 0 and without a message.
TEST_F(StartupTest, AutomaticStartWithLoadWithWindowsOffEndsAtOnceWithoutAWindow) {
    writeRegistry("LoadWithWindows", "0");
    auto r = start(commandLine("none"));
    EXPECT_FALSE(r.keepRunning);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(shell.windowsCreated, 0);
    EXPECT_EQ(services.mainWindowsOpened, 0);
    EXPECT_TRUE(shell.messages.empty());
    EXPECT_TRUE(shell.prompts.asked().empty());
    // TearDown has not run yet, so this one call comes from start-up running the exit steps
    // itself.
    EXPECT_EQ(services.napsterDestroyed, 1);
    EXPECT_EQ(services.sessionsStarted, 0);
    // The start ended before the probe file was made.
    EXPECT_FALSE(platform::fileExists(probeFile()));
}

// No registry value is written beforehand, which is what makes this a first run.
TEST_F(StartupTest, FirstRunOpensTheShellsOptionsDialogOnTheLoadedStoreBeforeTheWindow) {
    int shown = 0;
    // The checks inside the callback read the counters at the moment the dialog is open, which
    // proves the order; after start() returns it could no longer be seen.
    shell.onOptionsDialog = [&] {
        ++shown;
        EXPECT_EQ(shell.windowsCreated, 0);
        EXPECT_EQ(services.loadedSettings, nullptr) << "the session is built after the dialog";
        // The dialog edits the process's store; here the user turns the automatic start off.
        core::appSettings().update([](core::SettingsStore& s) { s.settings.LoadWithWindows = false; });
        core::appSettings().SaveSettings();
    };
    auto r = start(commandLine("none"));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(shell.prompts.scanAsked(), 1);
    EXPECT_FALSE(r.keepRunning) << "start-up acts on what the dialog saved";
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(shell.windowsCreated, 0);
}

// The empty argument means a start by hand, so the error is shown as well as returned.
TEST_F(StartupTest, MalformedDeploymentIsShownAndEndsWithStatusOne) {
    ASSERT_TRUE(platform::makeDirectories(home));
    const std::string bad = root.file("bad.ini");
    std::ofstream(bad) << "this line has no equals sign\n";
    auto c = commandLine("");
    c.deploymentFile = bad;
    auto r = start(c);
    EXPECT_FALSE(r.keepRunning);
    EXPECT_EQ(r.exitStatus, 1);
    // ASSERT rather than EXPECT, because the next check indexes the first message.
    ASSERT_EQ(shell.messages.size(), 1u);
    EXPECT_FALSE(shell.messages[0].empty());
    EXPECT_EQ(shell.windowsCreated, 0);
}

// Three starts share one shell. A named but missing file gives status 1 silently for the automatic
// start, then status 1 with a message for a start by hand; with no file named the status is 0.
TEST_F(StartupTest, NamedDeploymentFileMustExistWhileTheProgramFoldersMayBeAbsent) {
    writeRegistry("LoadWithWindows", "0");
    auto c = commandLine("none");
    c.deploymentFile = root.file("typo.ini");
    auto r = start(c);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(shell.windowsCreated, 0);
    EXPECT_TRUE(shell.messages.empty()) << "no box for the automatic start";

    // Clearing the argument turns the same command line into a start by hand, and that alone makes
    // the message appear.
    c.argument.clear();
    r = start(c);
    EXPECT_FALSE(r.keepRunning);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(shell.messages, std::vector<std::string>{c.deploymentFile + ": no such file (named by --deployment)"});

    // Without the switch a missing deployment.ini in the program folder means the built-in values.
    r = start(commandLine("none"));
    EXPECT_EQ(r.exitStatus, 0);
    // Still the one message from the second start: messages pile up over the test, and the third
    // start added none.
    EXPECT_EQ(shell.messages.size(), 1u);
}

// Here the bad file is found in the program folder instead of being named, and the exit status
// alone carries the failure.
TEST_F(StartupTest, MalformedDeploymentIsNotShownForTheAutomaticStart) {
    ASSERT_TRUE(platform::makeDirectories(home));
    std::ofstream(platform::joinPath(home, "deployment.ini")) << "no equals sign\n";
    auto r = start(commandLine("none"));
    EXPECT_FALSE(r.keepRunning);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(shell.messages.empty());
}

TEST_F(StartupTest, DeploymentFromTheProgramFolderIsApplied) {
    ASSERT_TRUE(platform::makeDirectories(home));
    std::ofstream(platform::joinPath(home, "deployment.ini")) << "DefaultServiceHost=127.0.0.1:8123\n";
    // Ends the start early, so the host checked below must have been applied before
    // LoadWithWindows was acted on.
    writeRegistry("LoadWithWindows", "0");
    start(commandLine("none"));
    EXPECT_EQ(platform::deployment()->DefaultServiceHost, "127.0.0.1:8123");
}

TEST_F(StartupTest, TimeScaleAndEchoAreAppliedBeforeAnythingElse) {
    writeRegistry("LoadWithWindows", "0");
    auto c = commandLine("none");
    c.timeScale = 0.25;
    // This start also ends at once, so a scale of 0.25 seen afterwards was set before that exit.
    // TearDown returns it to 1.0.
    start(c);
    EXPECT_DOUBLE_EQ(platform::timeScale(), 0.25);
}

TEST_F(StartupTest, SecondInstanceWithAMissingTicketForwardsNothingAndShowsNoWindow) {
    platform::InstanceLock running;  // the running instance
    // Taking the default lock before start() makes start-up find it held, as if another instance
    // were running.
    ASSERT_EQ(running.acquire(platform::defaultInstanceLockPath()), platform::InstanceLockResult::Acquired);

    // The ticket file is never created, so there is nothing to forward; the second instance still
    // ends with status 0.
    auto r = start(commandLine(root.file("gone.tdm")));
    EXPECT_FALSE(r.keepRunning);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(shell.windowsCreated, 0);
    // The second instance leaves before it installs prompts, so it could not ask the user
    // anything.
    EXPECT_EQ(shell.promptsInstalled, 0);
    EXPECT_EQ(services.sessionsStarted, 0);
    EXPECT_TRUE(shell.messages.empty());
    EXPECT_TRUE(platform::fileExists(probeFile()));  // made by whichever instance comes first
}

TEST_F(StartupTest, UnwritableProgramFolderEndsWithTheProbeFileMessage) {
    platform::InstanceLock running;
    ASSERT_EQ(running.acquire(platform::defaultInstanceLockPath()), platform::InstanceLockResult::Acquired);
    // The program folder is a file: neither it nor tdvinit.html inside it can be made.
    std::ofstream(home) << "not a folder";
    auto c = commandLine("none");
    // Naming a deployment file outside home lets that step succeed, so the failure under test
    // comes from the probe file.
    c.deploymentFile = root.file("defaults.ini");
    std::ofstream(c.deploymentFile) << "# the built-in values\n";
    auto r = start(c);
    EXPECT_FALSE(r.keepRunning);
    EXPECT_NE(r.exitStatus, 0);
    // This message is shown even for the automatic start, unlike the deployment errors.
    EXPECT_EQ(shell.messages, std::vector<std::string>{"Unable to write .html file"});
}

}  // namespace
}  // namespace tdv::core

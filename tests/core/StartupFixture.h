#pragma once
// Start-up in a private world: its own --home, runtime and config folders, a shell
// that records what start-up asked of it, and the process-wide state reset after.
#include "core/ChannelRecorder.h"
#include "core/CommandChannel.h"
#include "core/History.h"
#include "core/SessionValues.h"
#include "core/Settings.h"
#include "core/Startup.h"
#include "platform/Clock.h"
#include "platform/Deployment.h"
#include "platform/Files.h"
#include "platform/InstanceLock.h"
#include "platform/Paths.h"
#include "platform/RegistryStore.h"
#include "support/FakeUi.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace tdv::test {

class FakeShell : public core::AppShell {
public:
    void createMainWindow() override { ++windowsCreated; }
    void showMessage(const std::string& text) override { messages.push_back(text); }
    // The process is handed a pointer to this shell's own member, so it must be withdrawn before
    // the shell is destroyed; TearDown does that with setPrompts(nullptr).
    void installPrompts() override {
        ++promptsInstalled;
        core::setPrompts(&prompts);
    }

    std::function<void()> optionsDialog() override { return onOptionsDialog; }

    int windowsCreated = 0;
    int promptsInstalled = 0;
    std::function<void()> onOptionsDialog;  // empty: the shell has no options dialog
    std::vector<std::string> messages;
    FakePrompts prompts;
};

// The rest of the program as start-up sees it: counts what it was asked.
class FakeStartupServices : public core::StartupServices, public core::ExitSteps {
public:
    explicit FakeStartupServices(core::ChannelClient& client) : channel(client, platform::systemClock(), values) {}
    void settingsLoaded(core::SettingsStore& store) override { loadedSettings = &store; }
    void mainWindowOpened() override { ++mainWindowsOpened; }
    bool serviceReachable() override { return reachable; }
    void startSession() override { ++sessionsStarted; }
    core::CommandChannel& commandChannel() override { return channel; }
    core::ExitSteps& exitSteps() override { return *this; }
    core::SessionValues& sessionValues() override { return values; }
    void logout() override {}
    void closeCommandChannel() override { channel.closeServer(); }
    void closePeerListener() override {}
    void endConnections() override {}
    void destroyNapster() override { ++napsterDestroyed; }
    void endDownloads() override {}

    core::SessionValues values;
    core::CommandChannel channel;
    core::SettingsStore* loadedSettings = nullptr;
    bool reachable = false;
    int sessionsStarted = 0;
    int mainWindowsOpened = 0;
    int napsterDestroyed = 0;
};

class StartupFixture : public testing::Test {
protected:
    void SetUp() override {
        home = root.file("home");
        ASSERT_TRUE(platform::makeDirectories(root.file("run")));
        ASSERT_TRUE(platform::makeDirectories(root.file("config")));
        ::setenv("XDG_RUNTIME_DIR", root.file("run").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", root.file("config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", root.file("data").c_str(), 1);
    }
    void TearDown() override {
        core::runExitSteps(services, false);  // closes the command channel if start-up opened it
        core::releaseInstanceLock();
        core::setPrompts(nullptr);
        core::setEchoHistory(false);
        platform::setTimeScale(1.0);
        platform::setDeployment(platform::Deployment::defaults());
    }

    core::StartupResult start(const core::CommandLine& c) { return core::runStartup(c, shell, services); }

    // Other fields keep their defaults; a test sets deploymentFile or timeScale on the copy it
    // gets.
    core::CommandLine commandLine(const std::string& argument) const {
        core::CommandLine c;
        c.home = home;
        c.argument = argument;
        return c;
    }

    // A registry key left by an earlier run, so that no first-run prompt is shown.
    void writeRegistry(const std::string& name, const std::string& value) const {
        platform::RegistryKey key(platform::registryRoot(home), core::SettingsKeyPath);
        // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test
        // goes on.
        ASSERT_TRUE(key.create());
        ASSERT_TRUE(key.open());
        ASSERT_TRUE(key.set(name, value));
    }

    std::string probeFile() const { return platform::joinPath(home, "tdvinit.html"); }

    TempDir root;
    std::string home;
    FakeShell shell;
    ChannelRecorder recorder;
    // Declared after recorder because its channel is built from it: members are built in this
    // order and destroyed in reverse.
    FakeStartupServices services{recorder};
};

}  // namespace tdv::test

// The start-up sequence: the running instance comes up, a second instance hands
// its argument over and ends.
#include "core/Startup.h"

#include "core/CommandChannel.h"
#include "core/History.h"
#include "core/SessionValues.h"
#include "core/Settings.h"
#include "platform/Clock.h"
#include "platform/Deployment.h"
#include "platform/DriveList.h"
#include "platform/Files.h"
#include "platform/InstanceLock.h"
#include "platform/Paths.h"
#include "platform/Socket.h"

#include <cstdio>
#include <memory>
#include <optional>

namespace tdv::core {

namespace {

constexpr const char* NoneArgument = "none";
constexpr const char* BrowserProbeFileName = "tdvinit.html";
constexpr const char* NoNetworkText =
    "Unable to start Tolvane. You need to be connected to the internet before you run this program";
constexpr const char* ProbeFileText = "Unable to write .html file";
constexpr const char* HeadlessLockFileName = "TolvaneMP3.lock";

// Held for the life of the process; the system releases it when the process ends.
platform::InstanceLock& instanceLock() {
    static platform::InstanceLock lock;
    return lock;
}

// The settings store lives as long as the process.
std::unique_ptr<SettingsStore>& settingsStore() {
    static std::unique_ptr<SettingsStore> store;
    return store;
}

StartupResult endWith(int status) { return StartupResult{false, status}; }

// One run of start-up; each step either goes on or gives the way the process ends.
class StartupSequence {
public:
    StartupSequence(const CommandLine& commandLine, AppShell& shell, StartupServices& services)
        : commandLine_(commandLine),
          shell_(shell),
          services_(services),
          // The automatic start at log-on never shows an error box.
          quiet_(commandLine.argument == NoneArgument),
          programFolder_(platform::programFolder(commandLine.home)) {}

    StartupResult run() {
        applyDiagnosticSwitches();
        if (auto failed = loadDeployment()) return *failed;
        if (auto failed = checkSocketsWork()) return *failed;
        const bool reachableAtStart = services_.serviceReachable();  // used when handling the argument
        const auto lock = instanceLock().acquire(instanceLockPath());
        if (lock == platform::InstanceLockResult::Failed) return endWith(1);  // silently
        const bool secondInstance = lock == platform::InstanceLockResult::HeldElsewhere;
        // A second headless client on one home has nothing to do unless it carries a ticket.
        if (secondInstance && commandLine_.headless && !carriesTicket()) return endHeadlessTwice();

        if (!secondInstance) {
            SettingsStore& store = loadSettings();
            if (quiet_ && !store.settings.LoadWithWindows) return endAutomaticStart();
            primeSessionValues(store);
            shell_.createMainWindow();  // it hides itself behind its tray icon
            services_.mainWindowOpened();
        }

        bool firstStart = false;
        if (auto failed = markFirstStart(firstStart)) return *failed;

        const std::string socketPath = commandSocketPath(commandLine_.headless, programFolder_);
        if (secondInstance) {
            if (ForwardTicket(commandLine_.argument, socketPath) == ForwardOutcome::NotTaken) {
                std::fprintf(stderr, "tolvane-dovrel: the running Tolvane Dovrel did not take the ticket; it stays in %s\n",
                             commandLine_.argument.c_str());
                return endWith(1);
            }
            return endWith(0);
        }
        CommandChannel& channel = services_.commandChannel();
        channel.listenOn(socketPath);
        // Without windows there is nobody to look at a start page.
        channel.HandleOwnArgument(commandLine_.argument, firstStart, reachableAtStart && !commandLine_.headless);
        services_.startSession();
        return StartupResult{true, 0};
    }

private:
    // Every later step may depend on the time scale and the echo switch. Without windows
    // the history log is the terminal.
    void applyDiagnosticSwitches() {
        platform::setTimeScale(commandLine_.timeScale);
        setEchoHistory(commandLine_.echoHistory || commandLine_.headless);
    }

    // The windowed client's lock is per user; a headless one locks its program folder.
    std::string instanceLockPath() const {
        return commandLine_.headless ? platform::joinPath(programFolder_, HeadlessLockFileName)
                                     : platform::defaultInstanceLockPath();
    }

    bool carriesTicket() const { return !commandLine_.argument.empty() && commandLine_.argument != NoneArgument; }

    StartupResult endHeadlessTwice() {
        std::fprintf(stderr, "tolvane-dovrel: a headless client already runs on %s\n", programFolder_.c_str());
        return endWith(1);
    }

    std::optional<StartupResult> loadDeployment() {
        const std::string path = commandLine_.deploymentFile.empty()
                                     ? platform::joinPath(programFolder_, "deployment.ini")
                                     : commandLine_.deploymentFile;
        platform::DeploymentResult deployment;
        if (!commandLine_.deploymentFile.empty() && !platform::fileExists(path))
            // Only the program folder's file may be absent: a named one that is missing is a mistake.
            deployment.error = path + ": no such file (named by --deployment)";
        else
            deployment = platform::loadDeployment(path);
        if (!deployment.deployment) {
            // Also on standard error, so that an automatic start that shows no box still says why it ended.
            std::fprintf(stderr, "tolvane-dovrel: %s\n", deployment.error.c_str());
            if (!quiet_) shell_.showMessage(deployment.error);
            return endWith(1);
        }
        platform::setDeployment(*deployment.deployment);
        platform::makeDirectories(programFolder_);  // a failure shows with the first-start marker
        return std::nullopt;
    }

    // The sockets layer needs no start-up here; what matters is that a socket can be made.
    std::optional<StartupResult> checkSocketsWork() {
        platform::TcpSocket probe;
        if (probe.create()) return std::nullopt;
        if (!quiet_) shell_.showMessage(NoNetworkText);
        return endWith(1);
    }

    // The first run may prompt, so the prompts come first.
    SettingsStore& loadSettings() {
        shell_.installPrompts();
        SettingsEnvironment env;
        env.programFolder = programFolder_;
        env.registryRoot = platform::registryRoot(commandLine_.home);
        env.driveList = [] { return platform::driveList(); };
        env.showOptionsDialog = shell_.optionsDialog();
        env.session = &services_.sessionValues();
        settingsStore() = std::make_unique<SettingsStore>(std::move(env));
        setAppSettings(settingsStore().get());
        SettingsStore& store = *settingsStore();
        store.LoadSettings();
        services_.settingsLoaded(store);
        return store;
    }

    // The automatic start while starting with the session is off.
    StartupResult endAutomaticStart() {
        runExitStep([this] { services_.exitSteps().destroyNapster(); });
        return endWith(0);
    }

    // Written before any thread that reads them starts.
    void primeSessionValues(const SettingsStore& store) {
        SessionValues& s = services_.sessionValues();
        s.setServiceHost(platform::deployment()->DefaultServiceHost);
        const Settings settings = store.current()->settings;
        s.setIdentity({settings.ConnType, settings.TolverID, settings.TolverPW});
        s.setListenerClosed();
    }

    // The browser probe file; its absence marks the very first start.
    std::optional<StartupResult> markFirstStart(bool& firstStart) {
        const std::string probeFile = platform::joinPath(programFolder_, BrowserProbeFileName);
        if (platform::fileExists(probeFile)) return std::nullopt;
        if (!platform::createEmptyFile(probeFile)) {
            shell_.showMessage(ProbeFileText);
            return endWith(1);
        }
        firstStart = true;
        return std::nullopt;
    }

    const CommandLine& commandLine_;
    AppShell& shell_;
    StartupServices& services_;
    const bool quiet_;
    const std::string programFolder_;
};

}  // namespace

void releaseInstanceLock() {
    instanceLock().release();
    setAppSettings(nullptr);
    settingsStore().reset();
}

StartupResult runStartup(const CommandLine& commandLine, AppShell& shell, StartupServices& services) {
    return StartupSequence(commandLine, shell, services).run();
}

}  // namespace tdv::core

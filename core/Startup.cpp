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
#include <mutex>

namespace tdv::core {

namespace {

constexpr const char* NoneArgument = "none";
constexpr const char* BrowserProbeFileName = "tdvinit.html";
constexpr const char* NoNetworkText =
    "Unable to start Tolvane. You need to be connected to the internet before you run this program";
constexpr const char* ProbeFileText = "Unable to write .html file";

struct Seams {
    std::mutex mutex;
    std::function<void()> sessionStarter;
    std::function<bool()> reachabilityCheck;
};

Seams& seams() {
    static Seams s;
    return s;
}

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

bool serviceReachable() {
    std::function<bool()> check;
    {
        std::lock_guard<std::mutex> g(seams().mutex);
        check = seams().reachabilityCheck;
    }
    return check ? check() : false;
}

void startSession() {
    std::function<void()> starter;
    {
        std::lock_guard<std::mutex> g(seams().mutex);
        starter = seams().sessionStarter;
    }
    if (starter) starter();
}

}  // namespace

void setSessionStarter(std::function<void()> starter) {
    std::lock_guard<std::mutex> g(seams().mutex);
    seams().sessionStarter = std::move(starter);
}

void setReachabilityCheck(std::function<bool()> check) {
    std::lock_guard<std::mutex> g(seams().mutex);
    seams().reachabilityCheck = std::move(check);
}

void releaseInstanceLock() { instanceLock().release(); }

StartupResult runStartup(const CommandLine& commandLine, AppShell& shell) {
    // Step 1: the command line was parsed by the caller.
    const std::string& argument = commandLine.argument;
    const bool quiet = argument == NoneArgument;  // automatic start at log-on: never an error box

    // Diagnostic switches and the deployment come first: every later step may depend on them.
    platform::setTimeScale(commandLine.timeScale);
    setEchoHistory(commandLine.echoHistory);

    const std::string programFolder = platform::programFolder(commandLine.home);
    const std::string deploymentPath = commandLine.deploymentFile.empty()
                                           ? platform::joinPath(programFolder, "deployment.ini")
                                           : commandLine.deploymentFile;
    platform::DeploymentResult deployment;
    if (!commandLine.deploymentFile.empty() && !platform::fileExists(deploymentPath))
        // Only the program folder's file may be absent: a named one that is missing is a mistake.
        deployment.error = deploymentPath + ": no such file (named by --deployment)";
    else
        deployment = platform::loadDeployment(deploymentPath);
    if (!deployment.deployment) {
        // Also on standard error, so that an automatic start that shows no box still says why it ended.
        std::fprintf(stderr, "tolvane-dovrel: %s\n", deployment.error.c_str());
        if (!quiet) shell.showMessage(deployment.error);
        return endWith(1);
    }
    platform::setDeployment(*deployment.deployment);
    platform::makeDirectories(programFolder);  // a failure shows at step 10

    // Step 2: the sockets layer needs no start-up here; what matters is that a socket can be made.
    {
        platform::TcpSocket probe;
        if (!probe.create()) {
            if (!quiet) shell.showMessage(NoNetworkText);
            return endWith(1);
        }
    }

    // Step 3: only used at step 11; start-up goes on either way.
    const bool reachableAtStart = serviceReachable();

    // Step 4: the single-instance lock.
    bool secondInstance = false;
    switch (instanceLock().acquire(platform::defaultInstanceLockPath())) {
    case platform::InstanceLockResult::Acquired: break;
    case platform::InstanceLockResult::HeldElsewhere: secondInstance = true; break;
    case platform::InstanceLockResult::Failed: return endWith(1);  // silently
    }

    if (!secondInstance) {
        // Step 5: the settings; the first run may prompt, so the prompts come first.
        shell.installPrompts();
        SettingsEnvironment env;
        env.programFolder = programFolder;
        env.registryRoot = platform::registryRoot(commandLine.home);
        env.driveList = [] { return platform::driveList(); };
        env.showOptionsDialog = shell.optionsDialog();
        settingsStore() = std::make_unique<SettingsStore>(std::move(env));
        setAppSettings(settingsStore().get());
        SettingsStore& store = *settingsStore();
        store.LoadSettings();

        // Step 6: an automatic start while starting with the session is off ends here.
        if (quiet && !store.settings.LoadWithWindows) {
            runExitStep(ExitStep::DestroyNapster);
            return endWith(0);
        }

        // Step 7: the session values, written before any thread that reads them starts.
        SessionValues& s = session();
        s.ServiceHost = platform::deployment().DefaultServiceHost;
        s.ConnectionSpeed = store.settings.ConnType;
        s.memberName = store.settings.TolverID;
        s.memberPassword = store.settings.TolverPW;
        s.ListenerOpen = false;

        // Step 8: the main window (it hides itself behind its tray icon).
        shell.createMainWindow();
    }

    // Step 10: the browser probe file; its absence marks the very first start.
    const std::string probeFile = platform::joinPath(programFolder, BrowserProbeFileName);
    bool probeJustCreated = false;
    if (!platform::fileExists(probeFile)) {
        if (!platform::createEmptyFile(probeFile)) {
            shell.showMessage(ProbeFileText);
            return endWith(1);
        }
        probeJustCreated = true;
    }

    // Step 11.
    if (secondInstance) {
        ForwardTicket(argument);
        return endWith(0);
    }
    HandleOwnArgument(argument, probeJustCreated, reachableAtStart);

    // Step 12.
    startSession();
    return StartupResult{true, 0};
}

}  // namespace tdv::core

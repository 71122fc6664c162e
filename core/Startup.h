#pragma once
// The start-up sequence of the running instance and of a second instance.
#include "core/CommandLine.h"

#include <functional>
#include <string>

namespace tdv::core {

// What start-up needs from the application object (ui/ implements it with Qt).
class AppShell {
public:
    virtual ~AppShell() = default;
    // Step 8: create the main window, add the tray icon, write "Initializing\r\n" to the
    // history, show the window and bring it to the front (it hides itself at its first size
    // notification). Also registers the history sink, prompts and window operations.
    virtual void createMainWindow() = 0;
    // A start-up message box (modal, on the GUI thread, before the loop runs).
    virtual void showMessage(const std::string& text) = 0;
    // Registers the prompts used by the first-run settings load (before the main window exists).
    virtual void installPrompts() = 0;
    // The options dialog shown modally on a first run without an init file; empty when the
    // shell has none (the first run then derives and saves the settings itself).
    virtual std::function<void()> optionsDialog() { return {}; }
};

struct StartupResult {
    bool keepRunning = false;  // true: run the message loop
    int exitStatus = 0;        // when not keepRunning
};

// Steps 1 to 12. The deployment, time scale and echo switch are applied before step 2.
StartupResult runStartup(const CommandLine& commandLine, AppShell& shell);

// The session thread starter of step 12; registered by the service layer.
void setSessionStarter(std::function<void()> starter);

// The service reachability test of step 3 (CheckServiceReachable); registered by the
// service layer. Without one the service counts as unreachable.
void setReachabilityCheck(std::function<bool()> check);

// Tests that run start-up more than once in one process: gives up the single-instance lock.
void releaseInstanceLock();

// Exit paths (tray Exit, end of the message loop, update): logout, command-channel close,
// peer-listener close, Napster teardown. Layers register their steps; runExitSteps runs
// them in the order of the exit table.
enum class ExitStep { Logout, CloseCommandChannel, ClosePeerListener, DestroyNapster };
void setExitStep(ExitStep which, std::function<void()> step);
void runExitSteps(bool withLogout);  // the message-loop exit path does not log out
void runExitStep(ExitStep which);     // one step alone (the automatic start that stops at once)

}  // namespace tdv::core

#pragma once
// The start-up sequence of the running instance and of a second instance, and the
// steps of the exit paths.
#include "core/CommandLine.h"

#include <functional>
#include <string>

namespace tdv::core {

class SessionValues;

class CommandChannel;
class SettingsStore;

// What start-up needs from the application object (ui/ implements it with Qt).
class AppShell {
public:
    virtual ~AppShell() = default;
    // Create the main window, add the tray icon, write "Initializing\r\n" to the history,
    // show the window and bring it to the front (it hides itself at its first size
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

// The steps of the exit paths, in the order of the exit table.
class ExitSteps {
public:
    virtual ~ExitSteps() = default;
    virtual void logout() = 0;
    virtual void closeCommandChannel() = 0;
    virtual void closePeerListener() = 0;
    virtual void destroyNapster() = 0;
    // Every running download puts what it received on disk and stays listed as
    // unfinished; the process may end right after the steps.
    virtual void endDownloads() = 0;
    // The transfers' connections are shut down and their threads joined (those that do not
    // end at once are left to the process's end); none is taken on afterwards.
    virtual void endConnections() = 0;
};
// Both paths first end the downloads. Tray Exit (withLogout) then runs the other four; the
// end of the message loop only closes the sockets. A failing step never keeps the later
// ones from running.
void runExitSteps(ExitSteps& steps, bool withLogout);
// One step, its failure swallowed like runExitSteps does.
void runExitStep(const std::function<void()>& step);

// What start-up needs from the rest of the program; app/ implements it.
class StartupServices {
public:
    virtual ~StartupServices() = default;
    // The settings are loaded: the collaborators that read them can be built now, before
    // the running instance handles its own argument.
    virtual void settingsLoaded(SettingsStore& settings) = 0;
    // The main window exists (without windows: start-up has reached that point).
    virtual void mainWindowOpened() {}
    virtual bool serviceReachable() = 0;  // CheckServiceReachable
    virtual void startSession() = 0;      // the session thread
    virtual CommandChannel& commandChannel() = 0;  // valid once settingsLoaded ran
    virtual ExitSteps& exitSteps() = 0;
    virtual SessionValues& sessionValues() = 0;  // the one session of the process
};

struct StartupResult {
    bool keepRunning = false;  // true: run the message loop
    int exitStatus = 0;        // when not keepRunning
};

// The deployment, time scale and echo switch are applied before anything else.
StartupResult runStartup(const CommandLine& commandLine, AppShell& shell, StartupServices& services);

// Tests that run start-up more than once in one process: gives up the single-instance
// lock and the settings store.
void releaseInstanceLock();

}  // namespace tdv::core

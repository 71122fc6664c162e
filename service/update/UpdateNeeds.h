#pragma once
// What the update flow works with: the windows it shows, how the process ends or is
// replaced, and the session steps around it. app/ passes the real ones in; tests pass
// scripted ones.
#include "core/UiInterfaces.h"
#include "platform/Clock.h"

#include <functional>
#include <string>
#include <vector>

namespace tdv::service {

// The update's windows. Called on the worker thread that runs the update.
class UpdateUi {
public:
    virtual ~UpdateUi() = default;
    // AutoUpdateDialog with the prompt text; blocks until it ends. True for OK ("Yes", or the
    // auto-accept limit passed), false for "No" or a closed prompt.
    virtual bool askUpdate(const std::string& text) = 0;
    // NewVersionPrompt: the new-version notice; does not wait for it.
    virtual void showNewVersionNotice() = 0;
    // Takes the notice away again when the update did not end the process.
    virtual void closeNewVersionNotice() = 0;
    // Removes the notification-area icon; returns once it is gone.
    virtual void removeTrayIcon() = 0;
};

// The end of the process, in one of its two ways. Tests record them instead.
class ProcessControl {
public:
    virtual ~ProcessControl() = default;
    // Starts the program in place of this process with one empty argument, then
    // `passedOn`; returns only when it could not be started.
    virtual void startInPlace(const std::string& path, const std::vector<std::string>& passedOn) = 0;
    // Ends the process at once with the status, without the normal clean-up.
    virtual void exitNow(int status) = 0;
};

// The real ones: execv and _exit through platform/.
ProcessControl& systemProcessControl();

struct UpdateEnv {
    platform::Clock* clock = nullptr;
    core::HistorySink* history = nullptr;
    std::string programFolder;  // where "TDupdater.exe" and "tolvane.tmp" are written
    UpdateUi* ui = nullptr;
    ProcessControl* process = nullptr;
    std::function<void()> logout;
    std::function<void()> declineOptional;        // OfferUpdates := false
    std::function<bool()> hasListedTransfers;     // downloads listed in the main window
    // The command channel and the peer listener, closed before the downloads so that no
    // ticket or peer starts a transfer the new program would cut off. The peer listener is
    // left marked closed, for the next session routine to open it again.
    std::function<void()> closeListeningSockets;
    // After an update that failed once they were closed: tickets reach this process again.
    std::function<void()> reopenCommandChannel;
    // The switches this process was started with, for the new program.
    std::vector<std::string> passOnSwitches;
};

}  // namespace tdv::service

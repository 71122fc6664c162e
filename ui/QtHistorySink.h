#pragma once
// The history log as seen by the rest of the program: hands each text to the main
// window's GUI thread without waiting, in call order; dropped while no window exists.
#include "core/UiInterfaces.h"
#include "platform/Sync.h"

#include <string>

namespace tdv::ui {

class MainWindow;

class QtHistorySink : public core::HistorySink {
public:
    void appendHistory(const std::string& text) override;

    // The window attaches itself when it opens and detaches before it is destroyed.
    void attach(MainWindow* window);
    void detach(MainWindow* window);

private:
    platform::RecursiveLock historyLock_;
    MainWindow* window_ = nullptr;
};

QtHistorySink& historySink();  // the process-wide sink

}  // namespace tdv::ui

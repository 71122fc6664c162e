#pragma once
// The window operations the subsystems use, answered from any thread under the
// transfer list lock.
#include "core/UiInterfaces.h"

namespace tdv::ui {

class MainWindow;

class QtWindowOps {
public:
    bool hasListedTransfers();

    void attach(MainWindow* window);
    void detach(MainWindow* window);

private:
    MainWindow* window_ = nullptr;  // guarded by transferListLock()
};

QtWindowOps& windowOps();  // the process-wide instance

}  // namespace tdv::ui

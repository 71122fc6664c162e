#pragma once
// The window operations the subsystems use, answered from any thread under the
// transfer list lock.
#include "core/UiInterfaces.h"

namespace tdv::ui {

class MainWindow;
class TransferListView;

class QtWindowOps {
public:
    bool hasListedTransfers();
    bool hasWindow();
    // GUI thread: the main window's transfer list, its contents built now when they were
    // not yet; null while there is no main window.
    TransferListView* listView();

    void attach(MainWindow* window);
    void detach(MainWindow* window);

private:
    MainWindow* window_ = nullptr;  // guarded by transferListLock()
};

QtWindowOps& windowOps();  // the process-wide instance

}  // namespace tdv::ui

#pragma once
// The window operations the subsystems use, answered from any thread under the
// transfer list lock.
#include "core/UiInterfaces.h"

namespace tdv::ui {

class CQorvinDlg;

class QtWindowOps : public core::WindowOps {
public:
    bool hasListedTransfers() override;

    void attach(CQorvinDlg* window);
    void detach(CQorvinDlg* window);

private:
    CQorvinDlg* window_ = nullptr;  // guarded by transferListLock()
};

QtWindowOps& windowOps();  // the process-wide instance

}  // namespace tdv::ui

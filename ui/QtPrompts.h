#pragma once
// Modal questions as Qt message boxes and dialogs, asked on the GUI thread. A worker
// thread asking blocks until the answer is there.
#include "core/UiInterfaces.h"

#include <string>

namespace tdv::ui {

class QtPrompts : public core::Prompts {
public:
    core::MsgAnswer messageBox(const std::string& text, core::MsgIcon icon, core::MsgButtons buttons) override;
    bool askScanYesNo() override;
};

QtPrompts& qtPrompts();  // the process-wide instance

// The answer a prompt gets when no user interface can ask: Cancel or No.
core::MsgAnswer unansweredMessageBox(core::MsgButtons buttons);

}  // namespace tdv::ui

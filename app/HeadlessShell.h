#pragma once
// The application shell without windows (--headless): the history goes to standard
// output, start-up messages to standard error, and every question gets its cautious
// answer, since nobody is there to give another: a first run shares the download
// folder only, not every drive.
#include "core/History.h"
#include "core/Startup.h"
#include "core/UiInterfaces.h"

#include <cstdio>

namespace tdv::app {

class CautiousPrompts final : public core::Prompts {
public:
    core::MsgAnswer messageBox(const std::string& text, core::MsgIcon, core::MsgButtons buttons) override {
        std::fprintf(stderr, "tolvane-dovrel: %s\n", text.c_str());
        return buttons == core::MsgButtons::YesNo ? core::MsgAnswer::No
               : buttons == core::MsgButtons::Ok  ? core::MsgAnswer::Ok
                                                  : core::MsgAnswer::Cancel;
    }
    bool askScanYesNo() override { return false; }
};

class HeadlessShell final : public core::AppShell {
public:
    void createMainWindow() override {}
    void showMessage(const std::string& text) override { std::fprintf(stderr, "tolvane-dovrel: %s\n", text.c_str()); }
    void installPrompts() override { core::setPrompts(&prompts_); }

private:
    CautiousPrompts prompts_;
};

}  // namespace tdv::app

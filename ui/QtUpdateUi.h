#pragma once
// The update's windows with Qt: the prompt and the notice open on the GUI thread; the
// worker that runs the update blocks on the prompt's answer.
#include "platform/Clock.h"
#include "service/update/UpdateNeeds.h"

namespace tdv::ui {

class QtUpdateUi final : public service::UpdateUi {
public:
    // The clock drives the prompt's auto-accept timer.
    explicit QtUpdateUi(platform::Clock& clock = platform::systemClock()) : clock_(clock) {}

    bool askUpdate(const std::string& text) override;
    void showNewVersionNotice() override;
    void closeNewVersionNotice() override;
    void removeTrayIcon() override;

private:
    platform::Clock& clock_;
};

}  // namespace tdv::ui

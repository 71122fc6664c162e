#pragma once
// The update prompt: the question in a read-only text, "Yes" (OK), "No" (Cancel) and
// "What's New?", which opens the revision history in the browser and leaves the prompt
// open. Left unanswered it accepts itself once its minute count passes a limit drawn
// when it opens (5 to 14), so after 6 to 15 minutes of program time.
#include "platform/Clock.h"
#include "ui/ClockTimer.h"

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class AutoUpdateDialog;
}

namespace tdv::ui {

inline constexpr std::uint64_t AutoUpdateTickMs = 60000;  // timer 422

// A random whole number from 5 to 14, the generator seeded from the current time first;
// one generator for the process.
int drawAutoAcceptLimit();

class AutoUpdateDialog : public QDialog {
    Q_OBJECT
public:
    explicit AutoUpdateDialog(const std::string& prompt, platform::Clock& clock = platform::systemClock(),
                           QWidget* parent = nullptr);
    ~AutoUpdateDialog() override;

    int minuteCount() const { return minutes_; }
    int autoAcceptLimit() const { return limit_; }  // 0 until the prompt has opened
    bool timerRunning() const { return timer_.isActive(); }

    void done(int result) override;  // the timer stops with the answer

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnTimer();
    void OnWhatsNew();

    std::unique_ptr<Ui::AutoUpdateDialog> ui_;
    ClockTimer timer_;
    int minutes_ = 0;
    int limit_ = 0;
    std::string prompt_;
};

}  // namespace tdv::ui

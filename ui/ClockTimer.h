#pragma once
// A timer on the program's clock rather than on Qt's: it ticks on the GUI thread every
// period of program time, so --time-scale speeds it up and tests drive it with a manual
// clock. A thread of its own waits on the clock and posts each tick.
#include "platform/Clock.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <thread>

namespace tdv::ui {

class ClockTimer : public QObject {
    Q_OBJECT
public:
    ClockTimer(platform::Clock& clock, std::uint64_t periodMs, QObject* parent = nullptr);
    ~ClockTimer() override;  // stops

    void start();  // on the GUI thread; a running timer goes on as it was
    void stop();   // no tick arrives after it returns
    bool isActive() const { return active_; }

signals:
    void timeout();

private:
    platform::Clock& clock_;
    const std::uint64_t periodMs_;
    bool active_ = false;            // GUI thread only
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace tdv::ui

#include "ui/ClockTimer.h"

#include <QMetaObject>

namespace tdv::ui {

ClockTimer::ClockTimer(platform::Clock& clock, std::uint64_t periodMs, QObject* parent)
    : QObject(parent), clock_(clock), periodMs_(periodMs) {}

ClockTimer::~ClockTimer() { stop(); }

void ClockTimer::start() {
    if (active_) return;
    active_ = true;
    stopping_ = false;
    thread_ = std::thread([this] {
        while (!clock_.waitFor([this] { return stopping_.load(); }, periodMs_)) {
            if (clock_.stopRequested()) return;
            // Ticks still queued when the timer stops are dropped by the active check; the
            // object outlives this thread, and Qt discards what is posted to a deleted one.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (active_) emit timeout();
                },
                Qt::QueuedConnection);
        }
    });
}

void ClockTimer::stop() {
    active_ = false;
    if (!thread_.joinable()) return;
    stopping_ = true;
    clock_.notify();
    thread_.join();
}

}  // namespace tdv::ui

/*
 * Counts callers inside and queued under one mutex; enter() hands out a Pass whose destruction
 * calls leave(), which frees the place and wakes one waiter.
 */
#include "refservice/AdmissionGate.h"

#include <algorithm>

namespace tdv::refservice {

// At least one place exists, since with zero no queued caller could ever enter.
AdmissionGate::AdmissionGate(std::size_t running, std::size_t waiting)
    : running_(std::max<std::size_t>(running, 1)), waiting_(waiting) {}

AdmissionGate::Pass& AdmissionGate::Pass::operator=(Pass&& other) noexcept {
    if (this != &other) {
        if (gate_) gate_->leave();
        gate_ = other.gate_;
        other.gate_ = nullptr;
    }
    return *this;
}

AdmissionGate::Pass::~Pass() {
    if (gate_) gate_->leave();
}

AdmissionGate::Pass AdmissionGate::enter() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (inside_ >= running_) {
        if (queued_ >= waiting_) return Pass();
        ++queued_;
        // The condition is tested again after each wake-up, since a new caller may have taken the
        // freed place first.
        freed_.wait(lock, [this] { return inside_ < running_; });
        --queued_;
    }
    ++inside_;
    return Pass(this);
}

void AdmissionGate::leave() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        --inside_;
    }
    freed_.notify_one();
}

std::size_t AdmissionGate::inside() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return inside_;
}

std::size_t AdmissionGate::waitingNow() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return queued_;
}

}  // namespace tdv::refservice

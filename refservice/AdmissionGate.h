#pragma once
// Lets at most `running` callers in at once and at most `waiting` more wait for
// a place; a caller beyond both is turned away at once instead of queueing.
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tdv::refservice {

class AdmissionGate {
public:
    AdmissionGate(std::size_t running, std::size_t waiting);
    AdmissionGate(const AdmissionGate&) = delete;
    AdmissionGate& operator=(const AdmissionGate&) = delete;

    // A place inside the gate, given back when the pass is destroyed.
    class Pass {
    public:
        Pass() = default;
        explicit Pass(AdmissionGate* gate) : gate_(gate) {}
        Pass(Pass&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
        Pass& operator=(Pass&& other) noexcept;
        ~Pass();
        explicit operator bool() const { return gate_ != nullptr; }

    private:
        AdmissionGate* gate_ = nullptr;
    };

    // Waits for a place; an empty pass when `waiting` callers already wait.
    Pass enter();

    std::size_t inside() const;
    std::size_t waitingNow() const;

private:
    void leave();

    const std::size_t running_;
    const std::size_t waiting_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::size_t inside_ = 0;
    std::size_t queued_ = 0;
};

}  // namespace tdv::refservice

#pragma once
// Keeps what a hook was handed while no real handler is registered, so the hand-off
// can be inspected; the client itself does nothing visible with it.
#include <mutex>
#include <utility>
#include <vector>

namespace tdv::service {

template <typename T>
class SeamRecorder {
public:
    void record(T value) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (items_.size() < MaxKept) items_.push_back(std::move(value));
    }
    std::vector<T> items() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.clear();
    }

private:
    static constexpr std::size_t MaxKept = 1000;
    mutable std::mutex mutex_;
    std::vector<T> items_;
};

}  // namespace tdv::service

#pragma once
// Settings for the engine under test: SimulX as the test sets it, PortNum writes recorded.
#include <atomic>
#include <mutex>
#include <vector>

#include "transfer/TransferSettings.h"

namespace tdv::test {

class FakeSettings : public transfer::TransferSettings {
public:
    explicit FakeSettings(int simul = 3) : simul_(simul) {}
    int simulX() override { return simul_.load(); }
    void writePortNum(std::uint16_t port) override {
        std::lock_guard<std::mutex> g(mutex_);
        ports_.push_back(port);
    }
    void setSimulX(int n) { simul_ = n; }
    std::vector<std::uint16_t> portsWritten() {
        std::lock_guard<std::mutex> g(mutex_);
        return ports_;
    }

private:
    std::atomic<int> simul_;
    std::mutex mutex_;
    std::vector<std::uint16_t> ports_;
};

}  // namespace tdv::test

/*
 * Counts open connections in total and per address under one mutex; each successful admit() needs
 * one leave(), or its place stays taken.
 */
#include "transfer/protocol/IncomingConnectionLimits.h"

namespace tdv::transfer {

bool IncomingConnectionLimits::admit(const std::string& address) {
    std::lock_guard<std::mutex> g(mutex_);
    std::size_t& fromAddress = byAddress_[address];
    if (open_ >= total_ || fromAddress >= perAddress_) {
        // The lookup above created a zero entry; dropping it keeps refused addresses from filling
        // the map.
        if (fromAddress == 0) byAddress_.erase(address);
        return false;
    }
    ++fromAddress;
    ++open_;
    return true;
}

void IncomingConnectionLimits::leave(const std::string& address) {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = byAddress_.find(address);
    if (it == byAddress_.end()) return;
    if (--it->second == 0) byAddress_.erase(it);
    --open_;
}

std::size_t IncomingConnectionLimits::open() {
    std::lock_guard<std::mutex> g(mutex_);
    return open_;
}

}  // namespace tdv::transfer

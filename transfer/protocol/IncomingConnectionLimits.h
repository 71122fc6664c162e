#pragma once
// How many incoming peer connections may be open at once, in all and from one remote
// address. A connection beyond either is closed at once, before it gets a thread, so a
// host that opens connection after connection holds neither threads nor memory.
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace tdv::transfer {

inline constexpr std::size_t MaxIncomingConnections = 40;
inline constexpr std::size_t MaxIncomingConnectionsPerAddress = 6;

class IncomingConnectionLimits {
public:
    IncomingConnectionLimits(std::size_t total = MaxIncomingConnections,
                             std::size_t perAddress = MaxIncomingConnectionsPerAddress)
        : total_(total), perAddress_(perAddress) {}

    // Counts the connection in when both limits allow it.
    bool admit(const std::string& address);
    void leave(const std::string& address);
    std::size_t open();

private:
    const std::size_t total_;
    const std::size_t perAddress_;
    std::mutex mutex_;
    std::size_t open_ = 0;
    std::map<std::string, std::size_t> byAddress_;
};

}  // namespace tdv::transfer

#pragma once
// The heartbeat reply: a prefix up to the first "?" and one more byte, then fields
// ended by "?": Version, Forced, MinVersion, Reconnect, Chat, [ChatList,] Count, Records.
#include <cstddef>
#include <optional>
#include <string>

namespace tdv::service {

struct HeartbeatHead {
    std::string Version;
    std::string Forced;
    std::string MinVersion;
    std::string Reconnect;
    std::string Chat;
    std::size_t rest = 0;  // offset of what follows Chat's "?"
};

// nullopt when the first "?" or any "?" ending fields 1 to 5 is missing.
std::optional<HeartbeatHead> parseHeartbeatHead(const std::string& reply);

// Cuts the next "?"-ended field at pos and moves pos past it; nullopt when no "?" follows.
std::optional<std::string> cutField(const std::string& reply, std::size_t& pos);

}  // namespace tdv::service

#include "service/session/HeartbeatReply.h"

namespace tdv::service {

std::optional<std::string> cutField(const std::string& reply, std::size_t& pos) {
    if (pos > reply.size()) return std::nullopt;
    std::size_t end = reply.find('?', pos);
    if (end == std::string::npos) return std::nullopt;
    std::string field = reply.substr(pos, end - pos);
    pos = end + 1;
    return field;
}

std::optional<HeartbeatHead> parseHeartbeatHead(const std::string& reply) {
    std::size_t first = reply.find('?');
    if (first == std::string::npos) return std::nullopt;
    std::size_t pos = first + 2;  // the "?" and the one byte after it
    HeartbeatHead head;
    for (std::string* field : {&head.Version, &head.Forced, &head.MinVersion, &head.Reconnect, &head.Chat}) {
        auto value = cutField(reply, pos);
        if (!value) return std::nullopt;
        *field = std::move(*value);
    }
    head.rest = pos;
    return head;
}

}  // namespace tdv::service

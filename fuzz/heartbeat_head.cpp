// The head of a heartbeat reply and the "?"-ended fields after it.
#include "service/session/HeartbeatReply.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    auto head = tdv::service::parseHeartbeatHead(reply);
    if (!head) return 0;
    // An offset equal to the size is allowed and means that no fields follow the head.
    if (head->rest > reply.size()) std::abort();
    std::size_t pos = head->rest;
    while (true) {
        const std::size_t before = pos;
        auto field = tdv::service::cutField(reply, pos);
        if (!field) break;
        // Even an empty field must move pos on by at least one, so the loop ends within
        // reply.size() rounds.
        if (pos <= before || pos > reply.size()) std::abort();
    }
    return 0;
}

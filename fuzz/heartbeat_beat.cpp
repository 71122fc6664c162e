// One heartbeat beat over a reply body, with the service fetch and everything the beat
// hands work to replaced by stand-ins that do nothing.
#include "service/session/Heartbeat.h"

#include <cstdint>
#include <string>

namespace {

const std::string* currentReply = nullptr;
bool offerUpdates = true;
tdv::service::HeartbeatFlag flag;

tdv::service::HeartbeatEnv environment() {
    tdv::service::HeartbeatEnv env;
    env.fetch = [] { return *currentReply; };
    env.wait = [](std::uint64_t) { return false; };
    env.reconnect = [](int) {};
    env.startReconnect = [] {};
    env.loggedOut = [] { return false; };
    env.behindFirewall = [] { return false; };
    env.leechMode = [] { return false; };
    env.offerUpdates = [] { return offerUpdates; };
    env.runUpdate = [](bool) {};
    env.startChatPrompt = [](std::string) {};
    env.handlePushRequests = [](int, std::string) {};
    env.reconnectDelaySeconds = [] { return 0; };
    env.flag = &flag;
    return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    currentReply = &reply;
    // The first byte picks whether optional updates are still offered.
    offerUpdates = size > 0 && (data[0] & 1) != 0;
    tdv::service::Heartbeat heartbeat(environment());
    try {
        (void)heartbeat.beat();
    } catch (...) {
        // A reply the beat refuses is a failed beat: the thread counts it and goes on.
    }
    currentReply = nullptr;
    return 0;
}

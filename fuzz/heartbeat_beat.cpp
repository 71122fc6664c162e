// One heartbeat beat over a reply body, with the service fetch and the seams the
// beat hands work to replaced by stand-ins that do nothing.
#include "service/ChatSeam.h"
#include "service/Heartbeat.h"
#include "service/PushSeam.h"
#include "service/ServiceFlags.h"
#include "service/UpdateSeam.h"

#include <cstdint>
#include <string>

namespace {

const std::string* currentReply = nullptr;

tdv::service::HeartbeatEnv environment() {
    tdv::service::HeartbeatEnv env;
    env.fetch = [] { return *currentReply; };
    env.wait = [](std::uint64_t) { return false; };
    env.reconnect = [](int) {};
    env.startReconnect = [] {};
    env.loggedOut = [] { return false; };
    env.behindFirewall = [] { return false; };
    return env;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tdv::service::setRunUpdate([](bool) {});
    tdv::service::setChatPrompt([](std::string) {});
    tdv::service::setPushRequestHandler([](int, std::string) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    currentReply = &reply;
    // The first byte picks whether optional updates are still offered.
    tdv::service::setOfferUpdates(size > 0 && (data[0] & 1) != 0);
    tdv::service::Heartbeat heartbeat(environment());
    try {
        (void)heartbeat.beat();
    } catch (...) {
        // A reply the beat refuses is a failed beat: the thread counts it and goes on.
    }
    currentReply = nullptr;
    return 0;
}

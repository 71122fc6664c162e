// The optimal-server reply: the deployment's 40-byte notice, then four "?"-ended fields,
// and the update decision taken from its version texts.
#include "platform/Deployment.h"
#include "service/session/OptimalServer.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    auto parsed = tdv::service::parseOptimalServerReply(reply, tdv::platform::deployment()->ReplyNotice);
    if (parsed) (void)tdv::service::optimalServerUpdateDecision(*parsed);
    return 0;
}

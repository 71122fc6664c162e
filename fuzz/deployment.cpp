// deployment.ini text: read at start by the client and by the reference service.
#include "platform/Deployment.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto result = tdv::platform::parseDeployment(text);
    // A refusal always says why; an accepted text keeps the fixed-size notice.
    if (!result.deployment && result.error.empty()) std::abort();
    if (result.deployment && result.deployment->ReplyNotice.size() != 40) std::abort();
    return 0;
}

// The login reply: a status, "?", and the session id later put into request paths.
#include "service/session/Session.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    auto parsed = tdv::service::parseLoginReply(reply);
    if (!parsed) return 0;
    if (parsed->userId.size() > tdv::service::MaxSessionUserIdLength) std::abort();
    (void)tdv::service::startPageAddress(true, parsed->userId);
    return 0;
}

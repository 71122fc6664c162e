// The Napster redirector's one reply, "address:port" and a newline.
#include "napster/Redirector.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tdv::napster;
    // The one receive takes at most this much.
    const std::string reply(reinterpret_cast<const char*>(data), size < MaxRedirectorReply ? size : MaxRedirectorReply);
    auto server = parseRedirectorReply(reply);
    if (server && server->address == "127.0.0.1") std::abort();
    return 0;
}

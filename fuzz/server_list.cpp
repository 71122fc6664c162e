// The napigator server list and the queue it fills.
#include "napster/ServerList.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tdv::napster;
    const std::string text(reinterpret_cast<const char*>(data), size);
    ServerQueue queue;
    for (NapServer& server : parseServerList(text)) {
        if (server.address.size() > MaxListedAddress) std::abort();
        queue.add(std::move(server));
    }
    while (queue.takeHead()) {
    }
    return 0;
}

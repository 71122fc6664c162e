// The server's download acknowledgement (type 204), and the name the file would be
// stored under.
#include "napster/DownloadAck.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tdv;
    const std::string payload(reinterpret_cast<const char*>(data), size);
    auto ack = napster::parseDownloadAck(payload);
    if (!ack) return 0;
    if (ack->port < 0 || ack->port > 65535) std::abort();
    (void)napster::napAddressText(ack->ip);
    // The name is cut after the last backslash and holds none; it may still hold a "/"
    // (the receive loop refuses such a name before it opens anything).
    if (auto stored = napster::storedFileName(ack->fileName); stored) {
        if (stored->empty() || *stored == "." || *stored == ".." || stored->find_first_of(":\\") != std::string::npos)
            std::abort();
    }
    return 0;
}

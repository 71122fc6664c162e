// The server's download acknowledgement (type 204), and the name the file would be
// stored under.
#include "napster/DownloadAck.h"
#include "transfer/TicketFormat.h"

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
    if (auto stored = napster::storedFileName(ack->fileName); stored && !transfer::isPlainFileName(*stored))
        std::abort();
    return 0;
}

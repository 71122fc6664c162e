// A "DownloadOtherServers" ticket: its length field, the scrambled bytes, and the fields
// of the clear text, with the name the download would be stored under.
#include "napster/DownloadAck.h"
#include "transfer/tickets/TicketFormat.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tdv;
    const std::string ticket(reinterpret_cast<const char*>(data), size);
    if (transfer::ticketTypeOf(ticket) != transfer::TicketType::NapsterDownload) return 0;
    auto parsed = transfer::parseNapsterDownload(ticket);
    if (!parsed) return 0;
    if (parsed->fileName.size() > transfer::MaxNapsterTicketLength) std::abort();
    // The name is cut after the last backslash and holds none; it may still hold a "/"
    // (the receive loop refuses such a name before it opens anything).
    if (auto stored = napster::storedFileName(parsed->fileName); stored) {
        if (stored->empty() || *stored == "." || *stored == ".." || stored->find_first_of(":\\") != std::string::npos)
            std::abort();
    }
    return 0;
}

// A "SearchOtherServers" ticket and the query text sent to the Napster server for it.
#include "napster/NapSearch.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tdv::napster;
    const std::string ticket(reinterpret_cast<const char*>(data), size);
    auto search = parseSearchTicket(ticket);
    if (!search) return 0;
    auto query = buildQueryText(*search);
    if (!query) std::abort();  // a ticket is refused when its query would not fit
    if (query->size() >= QueryBufferSize) std::abort();
    return 0;
}

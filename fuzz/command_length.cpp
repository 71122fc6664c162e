// The command channel's length field as a second instance (or anything on the port) sends it.
// The connection handler itself is private to CommandServer and needs a socket, so the field
// parser is what is reached here.
#include "core/CommandChannel.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string field(reinterpret_cast<const char*>(data), size);
    const long long length = tdv::core::lengthFromField(field);
    // Without digits the field means 0 (a start-page request), whatever follows.
    if (!field.empty() && field[0] != '-' && (field[0] < '0' || field[0] > '9') && length != 0) std::abort();
    return 0;
}

// Scrambled bytes as decimals joined by "," (tickets, relayed records, the stored password).
#include "core/Scrambler.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)tdv::core::fromDecimalList(text);
    // Any bytes survive their own list form.
    if (tdv::core::fromDecimalList(tdv::core::toDecimalList(text)) != text) std::abort();
    return 0;
}

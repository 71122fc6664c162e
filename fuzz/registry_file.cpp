// The settings file of the registry store: "Name=value" lines with %HH escapes.
#include "platform/RegistryStore.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto values = tdv::platform::decodeRegistryFile(text);
    if (!values) return 0;
    // What was read must come back unchanged from its own written form, or a
    // rewrite of the key would change settings nobody touched.
    auto again = tdv::platform::decodeRegistryFile(tdv::platform::encodeRegistryFile(*values));
    if (!again || *again != *values) std::abort();
    return 0;
}

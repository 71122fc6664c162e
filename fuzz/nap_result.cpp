// A search result (type 201) as a Napster server sends it.
#include "napster/NapResult.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tdv::napster;
    const std::string payload(reinterpret_cast<const char*>(data), size);
    auto result = parseSearchResult(payload);
    if (!result) return 0;
    const std::string base = resultBaseName(result->fileName);
    if (base.find('\\') != std::string::npos || base.size() > result->fileName.size()) std::abort();
    return 0;
}

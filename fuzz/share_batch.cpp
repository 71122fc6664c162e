// A posted share batch as the reference service parses it: the first byte picks the
// MP3 or the other-media page, the rest is the raw form body.
#include "refservice/Form.h"
#include "refservice/ShareBatch.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tdv::refservice;
    if (size == 0) return 0;
    const ShareKind kind = (data[0] & 1) ? ShareKind::Other : ShareKind::Mp3;
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string error;
    auto entries = parseShareBatch(Form::parseRaw(body), kind, error);
    const std::size_t fields = kind == ShareKind::Mp3 ? Mp3ShareFields : OtherShareFields;
    for (const auto& entry : entries)
        if (entry.size() != fields) std::abort();
    if (!entries.empty() && !error.empty()) std::abort();
    return 0;
}

// What a pushing Napster user says after "SEND": nick, quoted file name, size.
#include "napster/PushAnnouncement.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tdv::napster;
    const std::string_view text(reinterpret_cast<const char*>(data), size < MaxPushAnnouncement ? size : MaxPushAnnouncement);
    (void)endsInSizeField(text);
    auto announcement = parsePushAnnouncement(text);
    if (announcement && (announcement->text.empty() || announcement->text.back() != '"')) std::abort();
    return 0;
}

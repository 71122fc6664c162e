// The relayed push requests at the end of a heartbeat reply (the count from the reply's
// head: here the first input byte), and the upload records made from them.
#include "transfer/records/TransferRecord.h"
#include "transfer/records/TransferRef.h"
#include "transfer/uploads/PushRequestEntries.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tdv::transfer;
    if (size == 0) return 0;
    const int count = static_cast<std::int8_t>(data[0]);
    const std::string records(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto requests = readPushRequests(count, records);
    if (static_cast<int>(requests.size()) > (count > 0 ? count : 0)) std::abort();
    for (const std::string& text : requests) {
        if (text.size() > MaxPushRequestBytes || text.find('\0') != std::string::npos) std::abort();
        try {
            (void)TransferRecord::fromPushRequest(text.c_str());  // the handle goes at once
        } catch (const RecordError&) {
            // too few fields: the request is passed over
        }
    }
    if (TransferRecord::liveCount() != 0) std::abort();
    return 0;
}

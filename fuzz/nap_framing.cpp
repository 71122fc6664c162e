// A Napster server's stream: message after message through the reader the connections
// use, unasked statistics and notices skipped, until the stream ends or breaks.
#include "FuzzClock.h"
#include "SocketFeed.h"

#include "napster/MessageReader.h"
#include "napster/NapMessage.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tdv::napster;
    if (size > 65536) return 0;  // stays within the socket buffer
    static tdv::fuzz::InstantClock clock;
    tdv::fuzz::SocketFeed feed(data, size);
    for (int reads = 0; reads <= static_cast<int>(size); ++reads) {
        const NapReadOutcome outcome = readNapMessageFrom(feed.near, clock, {});
        if (outcome.payload.size() > MaxNapPayload) std::abort();
        if (outcome.result < 0 && !outcome.payload.empty()) std::abort();
        if (outcome.connectionLost || outcome.result == NapReadNothing) return 0;
        (void)isServerFullReply(outcome.payload);
    }
    std::abort();  // every message read takes at least its header from the stream
}

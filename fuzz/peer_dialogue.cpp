// One accepted peer connection, from the first byte to its end: the handshake both ways,
// the request table, the upload request (path, size, offset) with the admission messages
// and the control bytes of the send loop, and a pushed file with the receive loop. The
// peer's stream is the input, through a socket pair.
#include "PeerClient.h"
#include "SocketFeed.h"

#include "transfer/protocol/IncomingDialogue.h"
#include "transfer/protocol/PeerConnection.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tdv::fuzz::peer::client();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tdv;
    if (size > 65536) return 0;  // stays within the socket buffers
    fuzz::peer::Client& c = fuzz::peer::client();
    {
        fuzz::SocketFeed feed(data, size);
        transfer::PeerConnection socket(std::move(feed.near), c.clock);
        transfer::runIncomingDialogue(socket, c.engine.requestTable());
    }
    fuzz::peer::finishInput(c);
    return 0;
}

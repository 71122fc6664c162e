#include "transfer/protocol/IncomingDialogue.h"

#include "transfer/protocol/RequestTable.h"
#include "transfer/protocol/PeerConnection.h"

namespace tdv::transfer {

void runIncomingDialogue(PeerConnection& socket, const RequestTable& table) {
    // The whole handshake within one deadline: a peer that trickles it holds no thread longer.
    socket.setReceiveDeadline(socket.clock().tickCount() + IncomingHandshakeDeadlineMs);
    if (socket.receiveCode() != CodeReceiveHandshake) return;
    if (!table.handler(CodeReceiveHandshake)->perform(socket)) return;
    if (!table.handler(CodeSendHandshake)->perform(socket)) return;
    socket.clearReceiveDeadline();
    for (;;) {
        const int code = socket.receiveCode();
        if (code == CodeReceiveHandshake || code == CodeSendHandshake) return;
        RequestHandler* handler = table.handler(code);  // null for a short read or a bad code
        if (!handler || !handler->perform(socket)) return;
    }
}

}  // namespace tdv::transfer

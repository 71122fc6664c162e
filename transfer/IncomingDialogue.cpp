/*
 * Runs an incoming connection: the peer's handshake must come first, then this client's is sent,
 * then each code read goes to its handler until one returns false. A repeated handshake code ends
 * the dialogue.
 */
#include "transfer/IncomingDialogue.h"

#include "transfer/RequestTable.h"
#include "transfer/mp3dSocket.h"

namespace tdv::transfer {

void runIncomingDialogue(mp3dSocket& socket, const RequestTable& table) {
    if (socket.receiveCode() != CodeReceiveHandshake) return;
    if (!table.handler(CodeReceiveHandshake)->perform(socket)) return;
    if (!table.handler(CodeSendHandshake)->perform(socket)) return;
    for (;;) {
        const int code = socket.receiveCode();
        if (code == CodeReceiveHandshake || code == CodeSendHandshake) return;
        mp3dSockreq* handler = table.handler(code);  // null for a short read or a bad code
        if (!handler || !handler->perform(socket)) return;
    }
}

}  // namespace tdv::transfer

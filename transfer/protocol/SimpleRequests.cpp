/*
 * Ends the connection after logging that the peer lacks the file, by returning false.
 */
#include "transfer/protocol/SimpleRequests.h"

#include "core/UiInterfaces.h"
#include "transfer/records/TransferTexts.h"

namespace tdv::transfer {

bool FileNotFoundHandler::perform(PeerConnection&) {
    history_.appendHistory(FileNotFoundLine);
    return false;
}

}  // namespace tdv::transfer

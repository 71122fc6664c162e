/*
 * Logs that the peer lacks the file and returns false, ending the connection.
 */
#include "transfer/SimpleRequests.h"

#include "core/UiInterfaces.h"
#include "transfer/TransferTexts.h"

namespace tdv::transfer {

bool mp3dSockFileNotFound::perform(mp3dSocket&) {
    history_.appendHistory(FileNotFoundLine);
    return false;
}

}  // namespace tdv::transfer

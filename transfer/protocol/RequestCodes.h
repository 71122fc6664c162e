#pragma once
// The request codes of the peer protocol: each is its handler's index in the request table.

namespace tdv::transfer {

enum RequestCode : int {
    CodeReceiveHandshake = 0,  // the sender's handshake follows
    CodeSendHandshake = 1,     // the receiver is to send its handshake
    CodeFileNotFound = 2,      // the requested file is not available
    CodeContinue = 3,          // go on
    CodeFileDownload = 4,      // the sender pushes a file the receiver asked for through the service
    CodeFileUpload = 5,        // the sender asks the receiver for a file
    RequestCodeCount = 6,
};

}  // namespace tdv::transfer

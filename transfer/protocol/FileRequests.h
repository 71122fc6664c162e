#pragma once
// Codes 4 and 5: a file pushed to this client, and a file a peer asks this client for.
// Both end the connection when their transfer is done.
#include "transfer/protocol/RequestHandler.h"

namespace tdv::transfer {

class FileReceiver;
class RelayedDownloads;
class UploadServer;

// Code 4, the receiving side of a pushed upload: file name and size; the relayed
// download they belong to answers with its resume offset and code 3, then receives.
// A file that belongs to no waiting download ends the connection without a reply.
class FileDownloadHandler : public RequestHandler {
public:
    FileDownloadHandler(RelayedDownloads& relayed, FileReceiver& receiver) : relayed_(relayed), receiver_(receiver) {}
    bool perform(PeerConnection& socket) override;

private:
    RelayedDownloads& relayed_;
    FileReceiver& receiver_;
};

// Code 5, the sending side of a direct download: path, size and resume offset. Code 2
// refuses a file that cannot be examined, has another size, or an offset outside it;
// code 3 starts the send loop.
class FileUploadHandler : public RequestHandler {
public:
    explicit FileUploadHandler(UploadServer& uploads) : uploads_(uploads) {}
    bool perform(PeerConnection& socket) override;

private:
    UploadServer& uploads_;
};

}  // namespace tdv::transfer

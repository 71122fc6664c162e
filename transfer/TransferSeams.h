#pragma once
// What the peer protocol hands over to the transfer flows: the send loop and the file
// check of an upload request, the receive loop, and the lookup of the relayed download a
// pushed file belongs to (in the main window's transfer list).
#include <cstdint>
#include <optional>
#include <string>

#include "transfer/records/TransferRef.h"

namespace tdv::transfer {

class PeerConnection;

class UploadServer {
public:
    virtual ~UploadServer() = default;
    // The size of the file a peer asked for, by the path as the peer wrote it (its folder
    // and name joined with "\"); nullopt when it cannot be examined as a file.
    virtual std::optional<std::int64_t> requestedFileSize(const std::string& path) = 0;
    // The send loop for an admitted request; every outcome is reported on the record it
    // builds for the socket.
    virtual void sendFile(PeerConnection& socket, const std::string& path, std::int64_t size, std::int64_t offset) = 0;
};

class FileReceiver {
public:
    virtual ~FileReceiver() = default;
    // The receive loop: name without folder, total file size, resume offset. The record
    // is the socket's; every outcome is reported on it.
    virtual void receiveFile(PeerConnection& socket, const std::string& name, std::int64_t total, std::int64_t offset,
                             bool napsterMode) = 0;
};

class RelayedDownloads {
public:
    virtual ~RelayedDownloads() = default;
    // The waiting relayed download a pushed file belongs to (see matchesPushedFile), held
    // for the caller; empty when there is none.
    virtual TransferRef claimWaitingTransfer(const std::string& peerUserId, const std::string& fileName,
                                           std::int64_t size) = 0;
};

// A pushed file belongs to a record when its peer user id and file name are equal
// (exactly) and its size text converts to the size.
bool matchesPushedFile(const TransferRecord& song, const std::string& peerUserId, const std::string& fileName,
                       std::int64_t size);

}  // namespace tdv::transfer

#pragma once
// The upload side of both dialogues: which requested files exist to be served, and the
// send loop. Only a file the share library shares, by the path it really has on the
// disk, is ever examined or sent. An upload is listed in the main window once the share
// check has accepted it, waits for an upload slot without holding the file open, then
// sends the bytes and ends with exactly one terminal event.
#include <cstdint>
#include <optional>
#include <string>

#include "transfer/TransferSeams.h"

namespace tdv::transfer {

class LibraryForTransfers;
class TransferList;
class UploadSlots;
class PeerConnection;
class TransferRecord;

// A peer that stops reading: a send that moves nothing for this long (program time)
// ends the upload with a lost connection.
inline constexpr std::uint64_t UploadSendTimeoutMs = 120000;

class UploadSender final : public UploadServer {
public:
    UploadSender(LibraryForTransfers& library, TransferList& list) : library_(library), list_(list) {}

    // The engine's upload slots. The engine is built with this object as its upload
    // server, so they are handed over once it exists, before its listener opens.
    void useSlots(UploadSlots& slots) { slots_ = &slots; }

    // The size of a shared regular file; nullopt for anything else, so that a peer
    // learns nothing of the files this client does not share.
    std::optional<std::int64_t> requestedFileSize(const std::string& path) override;
    // path as the peer wrote it; size is what the peer expects, offset within it.
    void sendFile(PeerConnection& socket, const std::string& path, std::int64_t size, std::int64_t offset) override;

private:
    bool listIncomingRequest(PeerConnection& socket, const std::string& localPath, std::int64_t size);
    void sendAdmitted(PeerConnection& socket, TransferRecord& song, const std::string& localPath, std::int64_t size,
                      std::int64_t offset);

    LibraryForTransfers& library_;
    TransferList& list_;
    UploadSlots* slots_ = nullptr;
};

}  // namespace tdv::transfer

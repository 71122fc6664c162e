#pragma once
// The two dialogues this client opens. Each either hands back the connection, pointed at
// the record and ready for the transfer loop, or ends the record with exactly one
// terminal event (connectFailed, handshakeFailed or interrupted) and hands back nothing.
#include <cstdint>
#include <memory>

#include "platform/Clock.h"

namespace tdv::transfer {

class RequestTable;
class PeerConnection;
class TransferRecord;

// The downloading side of a direct download: connect to the record's host and port,
// handshake (again on a new connection with the older banner when the current one is
// refused), take the uploader's handshake, ask with code 5 for the remote path, size
// and resume offset, and expect code 3.
class DirectDownload {
public:
    DirectDownload(platform::Clock& clock, const RequestTable& table) : clock_(clock), table_(table) {}
    std::unique_ptr<PeerConnection> run(TransferRecord& song);

private:
    std::unique_ptr<PeerConnection> connect(TransferRecord& song, bool current);

    platform::Clock& clock_;
    const RequestTable& table_;
};

// The uploading side of a pushed upload: connect to the requester, handshake with the
// current banner, take its handshake, offer the file with code 4 (name, size), and read
// the resume offset and code 3.
class PushedUpload {
public:
    PushedUpload(platform::Clock& clock, const RequestTable& table) : clock_(clock), table_(table) {}

    struct Start {
        std::unique_ptr<PeerConnection> socket;  // null when the dialogue failed
        std::int64_t offset = 0;             // within the file's size
    };
    Start run(TransferRecord& song);

private:
    platform::Clock& clock_;
    const RequestTable& table_;
};

}  // namespace tdv::transfer

#pragma once
// The transfer engine put together: the request table and its handshake, the peer
// listener the session opens before each login, the slot lists, and the two dialogues
// this client opens. One per program; everything it needs is handed in.
#include <string>

#include "platform/Clock.h"
#include "transfer/slots/DownloadSlots.h"
#include "transfer/protocol/OutgoingDialogues.h"
#include "transfer/protocol/PeerHandshake.h"
#include "transfer/protocol/PeerListenerServer.h"
#include "transfer/protocol/RequestTable.h"
#include "transfer/slots/UploadSlots.h"

namespace tdv::core {
class HistorySink;
}

namespace tdv::transfer {

class FileReceiver;
class LocalIdentity;
class RelayedDownloads;
class TransferSettings;
class UploadServer;

struct TransferCollaborators {
    platform::Clock& clock;
    TransferSettings& settings;
    LocalIdentity& identity;
    core::HistorySink& history;
    UploadServer& uploads;        // the upload flow
    FileReceiver& receiver;       // the receive loop
    RelayedDownloads& relayed;    // the main window's waiting relayed downloads
    PeerBanners banners;          // the deployment's CurrentBanner and OlderBanner
    std::string probeServerHost;  // the deployment's ProbeServerHost
};

class TransferEngine {
public:
    explicit TransferEngine(const TransferCollaborators& with);

    service::PeerListener& peerListener() { return listener_; }
    PeerListenerServer& listenerServer() { return listener_; }
    const RequestTable& requestTable() const { return table_; }
    DownloadSlots& downloadSlots() { return downloadSlots_; }
    UploadSlots& uploadSlots() { return uploadSlots_; }
    DirectDownload& directDownload() { return directDownload_; }
    PushedUpload& pushedUpload() { return pushedUpload_; }

private:
    PeerHandshake handshake_;
    RequestTable table_;
    DownloadSlots downloadSlots_;
    UploadSlots uploadSlots_;
    DirectDownload directDownload_;
    PushedUpload pushedUpload_;
    PeerListenerServer listener_;  // last: its connection threads use everything above
};

}  // namespace tdv::transfer

#include "transfer/uploads/PushRequests.h"

#include <memory>
#include <utility>

#include "core/UiInterfaces.h"
#include "transfer/protocol/LocalIdentity.h"
#include "transfer/protocol/OutgoingDialogues.h"
#include "transfer/uploads/PushRequestEntries.h"
#include "transfer/records/TransferDescription.h"
#include "transfer/TransferSeams.h"
#include "transfer/records/TransferWindow.h"
#include "transfer/protocol/WireFields.h"
#include "transfer/protocol/PeerConnection.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::transfer {

namespace {

// The creator's reference on its way to a push thread; given back if the thread never
// runs (the threads are ending).
class PendingRecord {
public:
    explicit PendingRecord(TransferRecord* song) : song_(song) {}
    ~PendingRecord() {
        if (song_) song_->release();
    }
    PendingRecord(const PendingRecord&) = delete;
    PendingRecord& operator=(const PendingRecord&) = delete;
    TransferRecord* take() { return std::exchange(song_, nullptr); }

private:
    TransferRecord* song_;
};

}  // namespace

void PushRequests::handlePushRequests(int count, std::string records) {
    const std::string ownId = c_.identity.sessionUserId();
    for (const std::string& text : readPushRequests(count, records)) {
        TransferRecord* song = nullptr;
        try {
            song = TransferRecord::fromPushRequest(text.c_str());
        } catch (const RecordError&) {
            c_.history.appendHistory(text + "\r\n");
            continue;
        }
        if (song->peerUserId() == ownId) {
            song->release();
            continue;
        }
        auto pending = std::make_shared<PendingRecord>(song);
        threads_.start([this, pending] { pushUploadThread(pending->take()); });
    }
}

void PushRequests::pushUploadThread(TransferRecord* song) {
    if (!c_.list.mainWindowExists()) {
        song->release();
        return;
    }
    c_.list.addTransferRow(*song);
    song->transferStarted();
    PushedUpload::Start start = c_.pushed.run(*song);
    if (!start.socket) return;  // the dialogue has raised the terminal event
    {
        const ConnectionThreads::Tracked tracked(threads_, start.socket->handle());
        c_.uploads.sendFile(*start.socket, joinPeerPath(song->remoteDir, song->fileName),
                            decimalValue(song->sizeText), start.offset);
    }
    // A path that was not shared ended the send loop without an event; the socket's
    // reference keeps the record alive until here.
    song->endWithoutEvent();
}

}  // namespace tdv::transfer

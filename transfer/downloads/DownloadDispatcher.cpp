#include "transfer/downloads/DownloadDispatcher.h"

#include <memory>

#include "core/UiInterfaces.h"
#include "transfer/downloads/DownloadSeams.h"
#include "transfer/protocol/OutgoingDialogues.h"
#include "transfer/downloads/PendingDownloads.h"
#include "transfer/TransferSeams.h"
#include "transfer/records/TransferTexts.h"
#include "transfer/records/TransferWindow.h"
#include "transfer/protocol/WireFields.h"
#include "transfer/protocol/PeerConnection.h"
#include "transfer/records/TransferRef.h"

namespace tdv::transfer {

DownloadDispatcher::~DownloadDispatcher() {
    stopping_ = true;
    c_.clock.notify();
    c_.pending.close();
    if (dispatcher_.joinable()) dispatcher_.join();
    downloads_.endAll();
}

void DownloadDispatcher::start() {
    if (dispatcher_.joinable()) return;
    dispatcher_ = std::thread([this] {
        downloadDispatcherThread();
        ended_ = true;
    });
}

void DownloadDispatcher::downloadDispatcherThread() {
    // The pause before the first record; an end of the flow ends it too.
    c_.clock.waitFor([this] { return stopping_.load(); }, DispatcherStartDelayMs);
    if (stopping_ || c_.clock.stopRequested()) return;
    while (TransferRef record = c_.pending.takeNext()) {
        if (!c_.list.mainWindowExists()) return;
        dispatch(std::move(record));
    }
}

void DownloadDispatcher::dispatch(TransferRef record) {
    if (record->kind == KindPeerLoggedOut) {
        c_.history.appendHistory(PeerLoggedOutLine);
        return;
    }
    // The handle is held across the listing: once listed, a relayed record can be
    // claimed by a pushed connection, completed and dropped by the list at any moment.
    c_.list.addTransferRow(*record);
    // A relayed download waits in the list for the peer to connect here.
    if (record->kind != KindRelayed) startDownloadThread(std::move(record));
}

void DownloadDispatcher::startDownloadThread(TransferRef record) {
    if (record->kind == KindNapster) {
        c_.napster.startNapsterDownload(std::move(record));
        return;
    }
    downloads_.start([this, record = std::move(record)] { downloadThread(*record); });
}

void DownloadDispatcher::downloadThread(TransferRecord& record) {
    if (!record.isActive()) return;  // cancelled while listed; the canceller reported it
    record.transferStarted();
    std::unique_ptr<PeerConnection> socket = c_.directDownload.run(record);
    if (!socket) return;  // the dialogue raised the terminal event
    ConnectionThreads::Tracked tracked(downloads_, socket->handle());
    c_.receiver.receiveFile(*socket, record.fileName, decimalValue(record.sizeText), decimalValue(record.resumeOffset),
                            false);
}

}  // namespace tdv::transfer

#include "transfer/DownloadDispatcher.h"

#include <memory>

#include "core/UiInterfaces.h"
#include "transfer/DownloadSeams.h"
#include "transfer/OutgoingDialogues.h"
#include "transfer/PendingDownloads.h"
#include "transfer/TransferSeams.h"
#include "transfer/TransferTexts.h"
#include "transfer/TransferWindow.h"
#include "transfer/WireFields.h"
#include "transfer/mp3dSocket.h"
#include "transfer/mp3dSong.h"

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
    while (mp3dSong* record = c_.pending.takeNext()) {
        if (!c_.list.mainWindowExists()) {
            record->release();
            return;
        }
        dispatch(*record);
    }
}

void DownloadDispatcher::dispatch(mp3dSong& record) {
    if (record.kind == KindPeerLoggedOut) {
        c_.history.appendHistory(PeerLoggedOutLine);
        record.release();
        return;
    }
    c_.list.addTransferRow(record);
    // A relayed download waits in the list for the peer to connect here.
    if (record.kind != KindRelayed) startDownloadThread(record);
}

void DownloadDispatcher::startDownloadThread(mp3dSong& record) {
    if (record.kind == KindNapster) {
        c_.napster.startNapsterDownload(record);
        return;
    }
    // The thread's own reference, taken before it starts: a cancel may give back the
    // creator's at any moment, and the record must outlive the thread's last look at it.
    record.addRef();
    downloads_.start([this, &record] {
        downloadThread(record);
        record.release();
    });
}

void DownloadDispatcher::downloadThread(mp3dSong& record) {
    if (!record.isActive()) return;  // cancelled while listed; the canceller reported it
    record.transferStarted();
    std::unique_ptr<mp3dSocket> socket = c_.directDownload.run(record);
    if (!socket) return;  // the dialogue raised the terminal event
    ConnectionThreads::Tracked tracked(downloads_, socket->handle());
    c_.receiver.receiveFile(*socket, record.fileName, decimalValue(record.sizeText), decimalValue(record.resumeOffset),
                            false);
}

}  // namespace tdv::transfer

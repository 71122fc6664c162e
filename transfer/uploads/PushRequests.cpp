/*
 * Parses the relayed requests on the caller's thread and runs each accepted upload on its own, so
 * a slow peer does not hold up the others. The record passes from the loop to its thread, which
 * lists it, runs the dialogue and then the send loop.
 */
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
#include "transfer/records/TransferRef.h"

namespace tdv::transfer {

void PushRequests::handlePushRequests(int count, std::string records) {
    const std::string ownId = c_.identity.sessionUserId();
    for (const std::string& text : readPushRequests(count, records)) {
        TransferRef song;
        try {
            song = TransferRecord::fromPushRequest(text.c_str());
        } catch (const RecordError&) {
            c_.history.appendHistory(text + "\r\n");
            continue;
        }
        if (song->peerUserId() == ownId) continue;
        // The lambda takes over the reference, keeping the record alive after this pass of the
        // loop ends.
        threads_.start([this, song = std::move(song)] { pushUploadThread(*song); });
    }
}

void PushRequests::pushUploadThread(TransferRecord& song) {
    if (!c_.list.mainWindowExists()) return;
    c_.list.addTransferRow(song);
    song.transferStarted();
    PushedUpload::Start start = c_.pushed.run(song);
    if (!start.socket) return;  // the dialogue has raised the terminal event
    {
        // Registered only while sending, so that ending the threads can wake this socket; the
        // scope ends the tracking while start still exists.
        const ConnectionThreads::Tracked tracked(threads_, start.socket->handle());
        c_.uploads.sendFile(*start.socket, joinPeerPath(song.remoteDir, song.fileName),
                            decimalValue(song.sizeText), start.offset);
    }
    // A path that was not shared ended the send loop without an event.
    song.endWithoutEvent();
}

}  // namespace tdv::transfer

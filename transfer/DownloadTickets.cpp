/*
 * Turns tickets into transfer records and settles who owns each one. A record passes its checks,
 * gets a destination, is shown and then goes to the pending queue, where the dispatcher takes
 * over. A record that drops out on the way has its creator's reference given back, either here or
 * by chooseDestination.
 */
#include "transfer/DownloadTickets.h"

#include "core/UiInterfaces.h"
#include "transfer/DownloadDestination.h"
#include "transfer/DownloadSeams.h"
#include "transfer/LibraryForTransfers.h"
#include "transfer/LocalIdentity.h"
#include "transfer/PendingDownloads.h"
#include "transfer/TicketFormat.h"
#include "transfer/TransferTexts.h"
#include "transfer/TransferWindow.h"
#include "transfer/mp3dSong.h"

namespace tdv::transfer {

void DownloadTickets::handleTicket(const std::string& ticket) {
    switch (ticketTypeOf(ticket)) {
    case TicketType::NapsterSearch:
        if (!c_.napster.handlesNapsterTickets()) return notHandled(NapsterSearchKeyword.data());
        c_.napster.startServiceSearch(ticket);
        return;
    case TicketType::NapsterDownload:
        if (!c_.napster.handlesNapsterTickets()) return notHandled(NapsterDownloadKeyword.data());
        handleNapsterDownload(ticket);
        return;
    case TicketType::DownloadList:
        handleDownloadList(ticket);
        return;
    }
}

void DownloadTickets::notHandled(const char* keyword) { c_.history.appendHistory(withText(TicketNotHandledLine, keyword)); }

void DownloadTickets::handleDownloadList(const std::string& ticket) {
    for (const TicketEntry& entry : parseDownloadList(ticket)) {
        mp3dSong* record = nullptr;
        try {
            record = mp3dSong::fromTicketEntry(entry.kind, entry.text.c_str());
        } catch (const RecordError&) {
            // Creating the record failed, so there is nothing to release; the other entries of the
            // list still get their turn.
            continue;
        }
        if (!handleEntry(*record)) return;
    }
}

// True means go on with the next entry, not that this one was accepted. Only a declined risky
// download returns false and drops the rest of the list; in a list of three, declining the second
// means the third is never looked at.
bool DownloadTickets::handleEntry(mp3dSong& record) {
    // A logged-out peer's entry names no file: there is nothing to check, ask or place,
    // only the line the dispatcher writes for it.
    if (record.kind == KindPeerLoggedOut) {
        queue(record);
        return true;
    }
    if (!isPlainFileName(record.fileName)) {
        record.release();
        return true;
    }
    if (!c_.library.confirmRiskyDownload(record.fileName)) {
        record.release();
        return false;
    }
    if (rejectSelfDownload(record)) return true;
    // On false the reference has been given back already, so a release here would be one too many.
    if (!c_.destination.chooseDestination(record)) return true;
    c_.windows.showDownload(record);
    if (record.kind == KindRelayed)
        c_.relay.SendRelayRequest(record.peerUserId(), record.remoteDir, record.fileName, record.sizeText);
    // Queueing comes last because the dispatcher thread may take the record at once and release
    // it; its fields must not be read after this.
    queue(record);
    return true;
}

bool DownloadTickets::rejectSelfDownload(mp3dSong& record) {
    if (record.peerUserId() != c_.identity.sessionUserId()) return false;
    const std::string text = withText(DownloadingFromYourselfLine, record.fileName);
    c_.history.appendHistory(text);
    c_.windows.showSelfDownloadNotice(text);
    record.release();
    return true;
}

void DownloadTickets::handleNapsterDownload(const std::string& ticket) {
    const auto parsed = parseNapsterDownload(ticket);
    // The name is written into the download folder as it stands.
    if (!parsed || !isPlainFileName(parsed->fileName)) return;
    // Created only after the ticket has passed its checks, so the early return above has no
    // reference to give back.
    mp3dSong* record = mp3dSong::forNapster();
    record->kind = KindNapster;
    record->retriesLeft = 2;
    record->fileName = parsed->fileName;
    record->sizeText = parsed->sizeText;
    record->napsterMd5 = parsed->md5;
    record->napsterExtra = parsed->extra;
    if (!c_.destination.chooseDestination(*record)) return;
    c_.windows.showDownload(*record);
    queue(*record);
}

void DownloadTickets::queue(mp3dSong& record) { c_.pending.append(&record); }

}  // namespace tdv::transfer

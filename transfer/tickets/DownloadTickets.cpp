/*
 * Builds a transfer record from a list entry, a Napster download ticket or an unfinished download,
 * and passes it on to the pending queue. Each of these paths checks the file name first and
 * settles the destination next, then meets the others in start, which shows the record and queues
 * it. A record turned down along the way is dropped before it gets a window. Ownership moves with
 * the TransferRef from step to step, so the order of calls inside each step matters.
 */
#include "transfer/tickets/DownloadTickets.h"

#include "core/UiInterfaces.h"
#include "transfer/downloads/DownloadDestination.h"
#include "transfer/downloads/DownloadSeams.h"
#include "transfer/LibraryForTransfers.h"
#include "transfer/protocol/LocalIdentity.h"
#include "transfer/downloads/PendingDownloads.h"
#include "transfer/tickets/ResumeEntry.h"
#include "transfer/tickets/TicketFormat.h"
#include "transfer/records/TransferTexts.h"
#include "transfer/records/TransferWindow.h"
#include "transfer/records/TransferRef.h"

namespace tdv::transfer {

void DownloadTickets::handleTicket(const std::string& ticket) {
    switch (ticketTypeOf(ticket)) {
    case TicketType::NapsterSearch:
        // data() serves as a C string here only because the keyword views a whole string literal,
        // which ends in a NUL.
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
        TransferRef record;
        try {
            record = TransferRecord::fromTicketEntry(entry.kind, entry.text.c_str());
        } catch (const RecordError&) {
            // A text the record rejects costs only its own entry; the ones after it are still
            // tried.
            continue;
        }
        // Entries queued before a refusal stay queued; only the rest of the list is dropped.
        if (!handleEntry(std::move(record))) return;
    }
}

bool DownloadTickets::handleEntry(TransferRef held) {
    TransferRecord& record = *held;
    // A logged-out peer's entry names no file: there is nothing to check, ask or place,
    // only the line the dispatcher writes for it.
    if (record.kind == KindPeerLoggedOut) {
        queue(std::move(held));
        return true;
    }
    // The name comes from the ticket, so it is checked before any prompt shows it or any path is
    // built from it. True here means "go on with the next entry", not "queued".
    if (!isPlainFileName(record.fileName)) return true;
    // The one answer that ends the whole list: a user who declines is not asked about the
    // remaining entries.
    if (!c_.library.confirmRiskyDownload(record.fileName)) return false;
    if (rejectSelfDownload(record)) return true;
    if (!c_.destination.chooseDestination(record)) return true;
    start(std::move(held));
    return true;
}

ResumeOutcome DownloadTickets::resumeDownload(const UnfinishedDownload& download) {
    // The rebuilt entry goes through the same parser as a ticket's, so both kinds of download get
    // their record in the same way.
    const std::optional<TicketEntry> entry = resumeEntryFor(download);
    if (!entry) return ResumeOutcome::NotResumable;
    TransferRef held;
    try {
        held = TransferRecord::fromTicketEntry(entry->kind, entry->text.c_str());
    } catch (const RecordError&) {
        return ResumeOutcome::NotResumable;
    }
    TransferRecord& record = *held;
    if (!isPlainFileName(record.fileName)) return ResumeOutcome::NotResumable;
    if (!c_.library.confirmRiskyDownload(record.fileName)) return ResumeOutcome::Declined;
    // Declined rather than NotResumable, because rejectSelfDownload has already told the user the
    // reason.
    if (rejectSelfDownload(record)) return ResumeOutcome::Declined;
    if (!c_.destination.resumeInto(record, download.folder)) return ResumeOutcome::NotResumable;
    start(std::move(held));
    return ResumeOutcome::Started;
}

void DownloadTickets::start(TransferRef held) {
    TransferRecord& record = *held;
    c_.windows.showDownload(record);
    if (record.kind == KindRelayed)
        c_.relay.SendRelayRequest(record.peerUserId(), record.remoteDir, record.fileName, record.sizeText);
    // Must stay last: the record's owner is moved away here, so the reference above is not to be
    // used afterwards.
    queue(std::move(held));
}

bool DownloadTickets::rejectSelfDownload(TransferRecord& record) {
    if (record.peerUserId() != c_.identity.sessionUserId()) return false;
    const std::string text = withText(DownloadingFromYourselfLine, record.fileName);
    c_.history.appendHistory(text);
    c_.windows.showSelfDownloadNotice(text);
    return true;
}

void DownloadTickets::handleNapsterDownload(const std::string& ticket) {
    const auto parsed = parseNapsterDownload(ticket);
    // The name is written into the download folder as it stands.
    if (!parsed || !isPlainFileName(parsed->fileName)) return;
    TransferRef record = TransferRecord::forNapster();
    record->kind = KindNapster;
    record->retriesLeft = 2;
    record->fileName = parsed->fileName;
    record->sizeText = parsed->sizeText;
    record->napsterMd5 = parsed->md5;
    record->napsterExtra = parsed->extra;
    // Without a destination the local record simply goes out of scope, neither shown nor queued.
    if (!c_.destination.chooseDestination(*record)) return;
    start(std::move(record));
}

void DownloadTickets::queue(TransferRef record) { c_.pending.append(std::move(record)); }

}  // namespace tdv::transfer

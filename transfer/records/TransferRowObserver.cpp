/*
 * Translates a record's events into changes of its row in the transfer list. Events of a running
 * transfer go through setColumn and change one column; those that end it go through endRow, which
 * also carries a history text. Both hand a RowChange to rowChanged, which runs inside the record's
 * event and so under its lock.
 */
#include "transfer/records/TransferRowObserver.h"

#include "transfer/records/TransferTexts.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::transfer {

std::string rowEndLine(const std::string& endText, const std::string& fileName) {
    return endText + " - " + fileName + "\r\n";
}

// Both tests are needed: a failure or completion sets ended without clearing active, so isActive
// alone would still be true after it.
bool awaitsPushedFile(const TransferRecord& song) {
    return song.kind == KindRelayed && !song.isUpload && song.isActive() && !song.ended();
}

void TransferRowObserver::setColumn(TransferRecord& song, int column, const std::string& text, bool hourglass) {
    // The nullopt means no history text, which sets this change apart from the one that ends a
    // row.
    rowChanged(song, RowChange{column, text, hourglass, std::nullopt});
}

void TransferRowObserver::endRow(TransferRecord& song, const std::string& status, const std::string& history,
                                 RowEnd end) {
    rowChanged(song, RowChange{ColumnStatus, status, false, history, end});
}

// The hourglass is asked for only here and on a retry; the next status text goes out without it.
void TransferRowObserver::transferStarted(TransferRecord& song) { setColumn(song, ColumnStatus, StatusWaiting, true); }

void TransferRowObserver::transferRetrying(TransferRecord& song) { setColumn(song, ColumnStatus, RetryingText, true); }

void TransferRowObserver::connectFailed(TransferRecord& song) { endRow(song, UnableToConnectText, UnableToConnectText); }

void TransferRowObserver::statusText(TransferRecord& song, const std::string& text) { setColumn(song, ColumnStatus, text); }

void TransferRowObserver::handshakeFailed(TransferRecord& song) { endRow(song, UnableToConnectText, UnableToConnectText); }

void TransferRowObserver::rateText(TransferRecord& song, const std::string& text) { setColumn(song, ColumnRate, text); }

void TransferRowObserver::timeLeftText(TransferRecord& song, const std::string& text) {
    setColumn(song, ColumnTimeLeft, text);
}

void TransferRowObserver::completed(TransferRecord& song, const std::string& text) {
    endRow(song, text, text, RowEnd::Completed);
}

void TransferRowObserver::cancelled(TransferRecord& song) {
    // peerName takes the record's lock again while the event holds it, which works because that
    // lock is recursive. The name is the last one peerNameText stored, and empty if none was.
    const std::string text = withText(CancelledText, song.peerName());
    endRow(song, text, text, RowEnd::Cancelled);
}

void TransferRowObserver::sizeText(TransferRecord& song, const std::string& text) { setColumn(song, ColumnSize, text); }

void TransferRowObserver::interrupted(TransferRecord& song, const std::string& text) { endRow(song, text, text); }

void TransferRowObserver::percentText(TransferRecord& song, const std::string& text) {
    setColumn(song, ColumnPercent, text);
}

void TransferRowObserver::fileError(TransferRecord& song, const std::string& path) {
    // The status column gets the short text, while the path that could not be opened goes to the
    // history only.
    endRow(song, FailedText, withText(CouldNotOpenText, path));
}

void TransferRowObserver::peerNameText(TransferRecord& song, const std::string& text) { setColumn(song, ColumnPeer, text); }

}  // namespace tdv::transfer

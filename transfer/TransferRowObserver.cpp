/*
 * Translates the events of a song into row changes and passes each to rowChanged, which the
 * derived list implements. Ordinary events go through setColumn and leave the row open; terminal
 * ones go through endRow, which also carries the history text.
 */
#include "transfer/TransferRowObserver.h"

#include "transfer/TransferTexts.h"
#include "transfer/mp3dSong.h"

namespace tdv::transfer {

std::string rowEndLine(const std::string& endText, const std::string& fileName) {
    return endText + " - " + fileName + "\r\n";
}

// Both activity and end are tested, so a cancelled or finished record no longer matches an
// incoming push.
bool awaitsPushedFile(const mp3dSong& song) {
    return song.kind == KindRelayed && !song.isUpload && song.isActive() && !song.ended();
}

// The empty last member tells the list that the row goes on.
void TransferRowObserver::setColumn(mp3dSong& song, int column, const std::string& text, bool hourglass) {
    rowChanged(song, RowChange{column, text, hourglass, std::nullopt});
}

// Always writes the status column and clears the hourglass, so an ended row never looks as if it
// were still waiting.
void TransferRowObserver::endRow(mp3dSong& song, const std::string& status, const std::string& history) {
    rowChanged(song, RowChange{ColumnStatus, status, false, history});
}

void TransferRowObserver::transferStarted(mp3dSong& song) { setColumn(song, ColumnStatus, StatusWaiting, true); }

void TransferRowObserver::transferRetrying(mp3dSong& song) { setColumn(song, ColumnStatus, RetryingText, true); }

void TransferRowObserver::connectFailed(mp3dSong& song) { endRow(song, UnableToConnectText, UnableToConnectText); }

void TransferRowObserver::statusText(mp3dSong& song, const std::string& text) { setColumn(song, ColumnStatus, text); }

void TransferRowObserver::handshakeFailed(mp3dSong& song) { endRow(song, UnableToConnectText, UnableToConnectText); }

void TransferRowObserver::rateText(mp3dSong& song, const std::string& text) { setColumn(song, ColumnRate, text); }

void TransferRowObserver::timeLeftText(mp3dSong& song, const std::string& text) {
    setColumn(song, ColumnTimeLeft, text);
}

void TransferRowObserver::completed(mp3dSong& song, const std::string& text) { endRow(song, text, text); }

// The event brings no text, so it is built here from the peer name the song holds at that moment.
void TransferRowObserver::cancelled(mp3dSong& song) {
    const std::string text = withText(CancelledText, song.peerName());
    endRow(song, text, text);
}

void TransferRowObserver::sizeText(mp3dSong& song, const std::string& text) { setColumn(song, ColumnSize, text); }

void TransferRowObserver::interrupted(mp3dSong& song, const std::string& text) { endRow(song, text, text); }

void TransferRowObserver::percentText(mp3dSong& song, const std::string& text) {
    setColumn(song, ColumnPercent, text);
}

// The row shows only the short status, while the history line names the path that could not be
// opened.
void TransferRowObserver::fileError(mp3dSong& song, const std::string& path) {
    endRow(song, FailedText, withText(CouldNotOpenText, path));
}

void TransferRowObserver::peerNameText(mp3dSong& song, const std::string& text) { setColumn(song, ColumnPeer, text); }

}  // namespace tdv::transfer

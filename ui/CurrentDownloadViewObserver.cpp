#include "ui/CurrentDownloadViewObserver.h"

#include "ui/CurrentDownloadView.h"
#include "ui/HeldSong.h"
#include "ui/QtText.h"

#include <QCoreApplication>

namespace tdv::ui {

using transfer::TransferRecord;

void mp3dCurSongObserver::post(TransferRecord& song, std::function<void(CQorvinView&)> update) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    HeldSong held = holdSong(song);
    QMetaObject::invokeMethod(
        app, [held, update = std::move(update)] { CQorvinView::forEachViewOf(*held, update); },
        Qt::QueuedConnection);
}

void mp3dCurSongObserver::follow(TransferRecord& song) {
    song.addObserver(this);
    // A terminal event raised before the registration reaches no view; a later one has
    // been posted before ended() could see it.
    if (song.ended()) post(song, [](CQorvinView& view) { view.onEndedUnseen(); });
}

void mp3dCurSongObserver::transferStarted(TransferRecord& song) {
    post(song, [](CQorvinView& view) { view.onTransferStarted(); });
}

void mp3dCurSongObserver::transferRetrying(TransferRecord& song) {
    post(song, [](CQorvinView& view) { view.onTransferRetrying(); });
}

void mp3dCurSongObserver::connectFailed(TransferRecord& song) {
    post(song, [](CQorvinView& view) { view.onConnectFailed(); });
}

void mp3dCurSongObserver::statusText(TransferRecord& song, const std::string&) {
    post(song, [](CQorvinView& view) { view.onStatusText(); });
}

void mp3dCurSongObserver::handshakeFailed(TransferRecord& song) {
    post(song, [](CQorvinView& view) { view.onConnectFailed(); });
}

void mp3dCurSongObserver::timeLeftText(TransferRecord& song, const std::string& text) {
    post(song, [copy = displayText(text)](CQorvinView& view) { view.onTimeLeftText(copy); });
}

void mp3dCurSongObserver::completed(TransferRecord& song, const std::string&) {
    post(song, [](CQorvinView& view) { view.onEnded(); });
}

void mp3dCurSongObserver::cancelled(TransferRecord& song) {
    post(song, [](CQorvinView& view) { view.onEnded(); });
}

void mp3dCurSongObserver::progressText(TransferRecord& song, const std::string& text) {
    post(song, [copy = displayText(text)](CQorvinView& view) { view.onProgressText(copy); });
}

void mp3dCurSongObserver::interrupted(TransferRecord& song, const std::string& text) {
    post(song, [copy = displayText(text)](CQorvinView& view) { view.onInterrupted(copy); });
}

void mp3dCurSongObserver::percentText(TransferRecord& song, const std::string& text) {
    post(song, [copy = displayText(text)](CQorvinView& view) { view.onPercentText(copy); });
}

void mp3dCurSongObserver::fileNameText(TransferRecord& song, const std::string& text) {
    post(song, [copy = displayText(text)](CQorvinView& view) { view.onFileNameText(copy); });
}

void mp3dCurSongObserver::fileError(TransferRecord& song, const std::string& path) {
    post(song, [copy = displayText(path)](CQorvinView& view) { view.onFileError(copy); });
}

mp3dCurSongObserver& currentDownloadObserver() {
    static mp3dCurSongObserver observer;
    return observer;
}

}  // namespace tdv::ui

/*
 * Carries a transfer record's events to the views that show it. Each callback turns its event into
 * a small update, and post() queues that on the application object, so the views are looked up and
 * changed on the GUI thread, in the order the events were queued. follow() registers the observer
 * and covers a record that has already ended.
 */
#include "ui/CurrentDownloadViewObserver.h"

#include "ui/CurrentDownloadView.h"
#include "transfer/records/TransferRef.h"
#include "ui/QtText.h"

#include <QCoreApplication>

namespace tdv::ui {

using transfer::TransferRecord;

void CurrentDownloadViewObserver::post(TransferRecord& song, std::function<void(CurrentDownloadView&)> update) {
    QCoreApplication* app = QCoreApplication::instance();
    // With no application object there is no event loop to run the update, so it is dropped.
    if (!app) return;
    // The queued call may run long after the event; this reference keeps the record alive until
    // then, and views are matched by its address.
    transfer::TransferRef held(song);
    // The target is the application, not a view: a view closed before the call runs is simply not
    // found.
    QMetaObject::invokeMethod(
        app, [held, update = std::move(update)] { CurrentDownloadView::forEachViewOf(*held, update); },
        Qt::QueuedConnection);
}

void CurrentDownloadViewObserver::follow(TransferRecord& song) {
    // Registration comes before the check. The other way round, a record ending between the two
    // would leave its view waiting for good.
    song.addObserver(this);
    // A terminal event raised before the registration reaches no view; a later one has
    // been posted before ended() could see it.
    if (song.ended()) post(song, [](CurrentDownloadView& view) { view.onEndedUnseen(); });
}

void CurrentDownloadViewObserver::transferStarted(TransferRecord& song) {
    post(song, [](CurrentDownloadView& view) { view.onTransferStarted(); });
}

void CurrentDownloadViewObserver::transferRetrying(TransferRecord& song) {
    post(song, [](CurrentDownloadView& view) { view.onTransferRetrying(); });
}

void CurrentDownloadViewObserver::connectFailed(TransferRecord& song) {
    post(song, [](CurrentDownloadView& view) { view.onConnectFailed(); });
}

// The text is ignored, as the view shows its own "Queued" wording.
void CurrentDownloadViewObserver::statusText(TransferRecord& song, const std::string&) {
    post(song, [](CurrentDownloadView& view) { view.onStatusText(); });
}

void CurrentDownloadViewObserver::handshakeFailed(TransferRecord& song) {
    post(song, [](CurrentDownloadView& view) { view.onConnectFailed(); });
}

void CurrentDownloadViewObserver::timeLeftText(TransferRecord& song, const std::string& text) {
    // The text is converted into a copy now, since the caller's string may be gone when the update
    // runs.
    post(song, [copy = displayText(text)](CurrentDownloadView& view) { view.onTimeLeftText(copy); });
}

void CurrentDownloadViewObserver::completed(TransferRecord& song, const std::string&) {
    post(song, [](CurrentDownloadView& view) { view.onEnded(); });
}

void CurrentDownloadViewObserver::cancelled(TransferRecord& song) {
    post(song, [](CurrentDownloadView& view) { view.onEnded(); });
}

void CurrentDownloadViewObserver::progressText(TransferRecord& song, const std::string& text) {
    post(song, [copy = displayText(text)](CurrentDownloadView& view) { view.onProgressText(copy); });
}

void CurrentDownloadViewObserver::interrupted(TransferRecord& song, const std::string& text) {
    post(song, [copy = displayText(text)](CurrentDownloadView& view) { view.onInterrupted(copy); });
}

void CurrentDownloadViewObserver::percentText(TransferRecord& song, const std::string& text) {
    post(song, [copy = displayText(text)](CurrentDownloadView& view) { view.onPercentText(copy); });
}

void CurrentDownloadViewObserver::fileNameText(TransferRecord& song, const std::string& text) {
    post(song, [copy = displayText(text)](CurrentDownloadView& view) { view.onFileNameText(copy); });
}

void CurrentDownloadViewObserver::fileError(TransferRecord& song, const std::string& path) {
    post(song, [copy = displayText(path)](CurrentDownloadView& view) { view.onFileError(copy); });
}

// One instance can serve many records, because each event brings its record along.
CurrentDownloadViewObserver& currentDownloadObserver() {
    static CurrentDownloadViewObserver observer;
    return observer;
}

}  // namespace tdv::ui

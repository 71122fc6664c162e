#include "ui/QtTransferList.h"

#include "transfer/records/TransferRowObserver.h"
#include "ui/QtWindowOps.h"
#include "ui/MainWindowObserver.h"
#include "ui/TransferListLock.h"
#include "ui/TransferListView.h"

#include <QCoreApplication>

namespace tdv::ui {

using transfer::TransferRecord;

namespace {

// Runs on the GUI thread against the list view of that moment, if there is one; a main
// window that was never shown builds its list for it.
template <class Call>
void postToListView(Call call) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [call] {
            TransferListView* view = qtTransferList().view();
            if (!view) view = windowOps().listView();
            if (view) call(*view);
        },
        Qt::QueuedConnection);
}

}  // namespace

bool QtTransferList::mainWindowExists() {
    platform::LockGuard guard(transferListLock());
    // A window not shown yet builds its list when the row arrives.
    return view_ || !viewGone_ || windowOps().hasWindow();
}

void QtTransferList::addTransferRow(TransferRecord& record) {
    if (!mainWindowExists()) return;
    transfer::TransferRef song(record);  // the row's
    // The row is posted before the observer is registered: every event the observer
    // hears is posted after it and so finds the row.
    postToListView([song](TransferListView& view) { view.insertRow(song); });
    record.addObserver(&mainWindowObserver());
    // A terminal event raised before the registration never reaches the list; a later one
    // has been posted before ended() could see it, and has ended the row by then.
    if (record.ended()) postToListView([song](TransferListView& view) { view.dropEndedRow(*song); });
}

transfer::TransferRef QtTransferList::findListedTransfer(const std::string& peerUserId, const std::string& fileName,
                                                         std::int64_t size) {
    platform::LockGuard guard(transferListLock());
    if (!view_) return {};
    return view_->findLocked(
        [&](const TransferRecord& song, bool) { return transfer::matchesPushedFile(song, peerUserId, fileName, size); },
        false);
}

bool QtTransferList::hasListedTransfers() { return windowOps().hasListedTransfers(); }

transfer::TransferRef QtTransferList::claimWaitingTransfer(const std::string& peerUserId, const std::string& fileName,
                                                           std::int64_t size) {
    platform::LockGuard guard(transferListLock());
    if (!view_) return {};
    return view_->findLocked(
        [&](const TransferRecord& song, bool claimed) {
            return !claimed && transfer::awaitsPushedFile(song) &&
                   transfer::matchesPushedFile(song, peerUserId, fileName, size);
        },
        true);
}

void QtTransferList::attach(TransferListView* view) {
    platform::LockGuard guard(transferListLock());
    view_ = view;
    viewGone_ = false;
}

void QtTransferList::detach(TransferListView* view) {
    platform::LockGuard guard(transferListLock());
    if (view_ != view) return;
    view_ = nullptr;
    viewGone_ = true;
}

TransferListView* QtTransferList::view() {
    platform::LockGuard guard(transferListLock());
    return view_;
}

// Never destroyed: when Qt ends the process itself (its display connection broke), the
// main window's list still detaches from it while the process's statics go away.
QtTransferList& qtTransferList() {
    static QtTransferList* list = new QtTransferList;
    return *list;
}

}  // namespace tdv::ui

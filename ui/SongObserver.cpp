/*
 * Carries row changes from the thread that reports them to the GUI thread: rowChanged queues each
 * one on the application object.
 */
#include "ui/SongObserver.h"

#include "ui/HeldSong.h"
#include "ui/QtTransferList.h"
#include "ui/TransferListView.h"

#include <QCoreApplication>

namespace tdv::ui {

void songObserver::rowChanged(transfer::TransferRecord& song, transfer::RowChange change) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // The queued call runs later, so it carries a holder, not the bare reference.
    HeldSong held = holdSong(song);
    QMetaObject::invokeMethod(
        app,
        [held, change = std::move(change)] {
            if (TransferListView* view = qtTransferList().view()) view->apply(*held, change);
        },
        Qt::QueuedConnection);
}

songObserver& mainWindowObserver() {
    static songObserver observer;
    return observer;
}

}  // namespace tdv::ui

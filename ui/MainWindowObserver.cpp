#include "ui/MainWindowObserver.h"

#include "transfer/records/TransferRef.h"
#include "ui/QtTransferList.h"
#include "ui/TransferListView.h"

#include <QCoreApplication>

namespace tdv::ui {

void MainWindowObserver::rowChanged(transfer::TransferRecord& song, transfer::RowChange change) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    transfer::TransferRef held(song);
    QMetaObject::invokeMethod(
        app,
        [held, change = std::move(change)] {
            if (TransferListView* view = qtTransferList().view()) view->apply(*held, change);
        },
        Qt::QueuedConnection);
}

MainWindowObserver& mainWindowObserver() {
    static MainWindowObserver observer;
    return observer;
}

}  // namespace tdv::ui

/*
 * Keeps a snapshot of the selected transfer's peer under a mutex, so the reader gets a copy and
 * never touches the transfer itself.
 */
#include "ui/QtSelectedTransfer.h"

namespace tdv::ui {

void QtSelectedTransfer::capture(const transfer::TransferRef& song) {
    Selection now;
    // Set even for an ended transfer, so a selected row without a peer differs from no selection.
    now.rowSelected = song != nullptr;
    // A row whose transfer has just ended names nobody.
    if (song && !song->ended()) now.peer = service::ChatPeer{song->peerUserId(), song->peerName()};
    std::lock_guard<std::mutex> g(mutex_);
    selection_ = now;
}

service::SelectedTransferPeer::Selection QtSelectedTransfer::selectedPeer() {
    std::lock_guard<std::mutex> g(mutex_);
    return selection_;
}

QtSelectedTransfer& qtSelectedTransfer() {
    static QtSelectedTransfer selected;
    return selected;
}

}  // namespace tdv::ui

#pragma once
// The transfer list as the download and upload flows and the peer protocol see it: one
// object for the whole run, answering from the main window's list while it exists. Rows
// are added on the GUI thread (posted, the caller does not wait); lookups run on the
// caller's thread under transferListLock.
#include "transfer/TransferSeams.h"
#include "transfer/records/TransferWindow.h"

namespace tdv::ui {

class TransferListView;

class QtTransferList final : public transfer::TransferList, public transfer::RelayedDownloads {
public:
    // True until the main window that showed the list has been destroyed.
    bool mainWindowExists() override;
    void addTransferRow(transfer::TransferRecord& record) override;
    transfer::TransferRef findListedTransfer(const std::string& peerUserId, const std::string& fileName,
                                             std::int64_t size) override;
    bool hasListedTransfers() override;

    // The relayed download still waiting for its peer that a pushed file belongs to; it is
    // claimed, so that a second push of the same file finds nothing to write into.
    transfer::TransferRef claimWaitingTransfer(const std::string& peerUserId, const std::string& fileName,
                                               std::int64_t size) override;

    // The list view attaches itself when it is built and detaches when it goes.
    void attach(TransferListView* view);
    void detach(TransferListView* view);
    TransferListView* view();  // null while there is none

private:
    TransferListView* view_ = nullptr;  // guarded by transferListLock
    bool viewGone_ = false;
};

QtTransferList& qtTransferList();  // the process-wide instance

}  // namespace tdv::ui

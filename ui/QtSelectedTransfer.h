#pragma once
// The transfer selected in the main window's list when the Chat button was pressed: taken
// on the GUI thread, read by the chat's worker thread.
#include "service/chat/ChatNeeds.h"
#include "transfer/records/TransferRef.h"

#include <mutex>

namespace tdv::ui {

class QtSelectedTransfer final : public service::SelectedTransferPeer {
public:
    // GUI thread: the selected row's record, or none.
    void capture(const transfer::TransferRef& song);
    Selection selectedPeer() override;

private:
    std::mutex mutex_;
    Selection selection_;
};

QtSelectedTransfer& qtSelectedTransfer();

}  // namespace tdv::ui

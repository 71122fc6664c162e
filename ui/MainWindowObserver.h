#pragma once
// The main window's observer: each event's change of the record's row is posted to the
// GUI thread without waiting, its text copied, in the order the events were raised (they
// are raised under the record's lock and posted in that order). One object serves every
// record for the whole run, since records outlive windows.
#include "transfer/records/TransferRowObserver.h"

namespace tdv::ui {

class MainWindowObserver final : public transfer::TransferRowObserver {
protected:
    void rowChanged(transfer::TransferRecord& song, transfer::RowChange change) override;
};

MainWindowObserver& mainWindowObserver();  // the process-wide instance

}  // namespace tdv::ui

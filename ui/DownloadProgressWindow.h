#pragma once
// The download progress window, opened for a download that starts while the main window
// is hidden.
#include "ui/DownloadProgressFrame.h"
#include "transfer/records/TransferRef.h"

namespace tdv::ui {

// Opens the progress window bound to a record and shows it; GUI thread. Its view's
// observer is registered by whoever posts the opening (see CurrentDownloadViewObserver::follow).
class DownloadProgressWindow {
public:
    static DownloadProgressFrame* open(transfer::TransferRef record);
};

}  // namespace tdv::ui

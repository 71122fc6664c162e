#pragma once
// The current-download view's observer: each event becomes an update of the views bound
// to the record, posted to the GUI thread without waiting, its text copied, in the order
// of the events. One object serves every record for the whole run, since records outlive
// their progress windows; events for a record no view shows reach nobody.
#include "transfer/records/TransferObserver.h"

#include <functional>

namespace tdv::ui {

class CurrentDownloadView;

class CurrentDownloadViewObserver final : public transfer::TransferObserver {
public:
    // From any thread, after the view that is to show the record has been posted: registers
    // on the record, so that every later event is posted after the view and reaches it.
    void follow(transfer::TransferRecord& song);

    void transferStarted(transfer::TransferRecord& song) override;
    void transferRetrying(transfer::TransferRecord& song) override;
    void connectFailed(transfer::TransferRecord& song) override;
    void statusText(transfer::TransferRecord& song, const std::string& text) override;
    void handshakeFailed(transfer::TransferRecord& song) override;
    void rateText(transfer::TransferRecord&, const std::string&) override {}
    void timeLeftText(transfer::TransferRecord& song, const std::string& text) override;
    void completed(transfer::TransferRecord& song, const std::string& text) override;
    void cancelled(transfer::TransferRecord& song) override;
    void sizeText(transfer::TransferRecord&, const std::string&) override {}
    void progressText(transfer::TransferRecord& song, const std::string& text) override;
    void interrupted(transfer::TransferRecord& song, const std::string& text) override;
    void percentText(transfer::TransferRecord& song, const std::string& text) override;
    void fileNameText(transfer::TransferRecord& song, const std::string& text) override;
    void fileError(transfer::TransferRecord& song, const std::string& path) override;
    void peerNameText(transfer::TransferRecord&, const std::string&) override {}

private:
    void post(transfer::TransferRecord& song, std::function<void(CurrentDownloadView&)> update);
};

CurrentDownloadViewObserver& currentDownloadObserver();  // the process-wide instance

}  // namespace tdv::ui

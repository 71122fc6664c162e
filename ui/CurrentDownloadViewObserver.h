#pragma once
// The current-download view's observer: each event becomes an update of the views bound
// to the record, posted to the GUI thread without waiting, its text copied, in the order
// of the events. One object serves every record for the whole run, since records outlive
// their progress windows; events for a record no view shows reach nobody.
#include "transfer/mp3dSongObserver.h"

#include <functional>

namespace tdv::ui {

class CQorvinView;

class mp3dCurSongObserver final : public transfer::mp3dSongObserver {
public:
    // From any thread, after the view that is to show the record has been posted: registers
    // on the record, so that every later event is posted after the view and reaches it.
    void follow(transfer::mp3dSong& song);

    void transferStarted(transfer::mp3dSong& song) override;
    void transferRetrying(transfer::mp3dSong& song) override;
    void connectFailed(transfer::mp3dSong& song) override;
    void statusText(transfer::mp3dSong& song, const std::string& text) override;
    void handshakeFailed(transfer::mp3dSong& song) override;
    void rateText(transfer::mp3dSong&, const std::string&) override {}
    void timeLeftText(transfer::mp3dSong& song, const std::string& text) override;
    void completed(transfer::mp3dSong& song, const std::string& text) override;
    void cancelled(transfer::mp3dSong& song) override;
    void sizeText(transfer::mp3dSong&, const std::string&) override {}
    void progressText(transfer::mp3dSong& song, const std::string& text) override;
    void interrupted(transfer::mp3dSong& song, const std::string& text) override;
    void percentText(transfer::mp3dSong& song, const std::string& text) override;
    void fileNameText(transfer::mp3dSong& song, const std::string& text) override;
    void fileError(transfer::mp3dSong& song, const std::string& path) override;
    void peerNameText(transfer::mp3dSong&, const std::string&) override {}

private:
    void post(transfer::mp3dSong& song, std::function<void(CQorvinView&)> update);
};

mp3dCurSongObserver& currentDownloadObserver();  // the process-wide instance

}  // namespace tdv::ui

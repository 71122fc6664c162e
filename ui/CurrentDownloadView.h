#pragma once
// The current-download view: one transfer record's file name, status, time left, percent
// and progress bar, with a button that cancels the download or, once it has ended,
// closes the window. A relayed download counts down the time its peer has to connect
// (timer 100). The view lives in the download progress window (DownloadProgressFrame) and follows
// its record through CurrentDownloadViewObserver, whose updates arrive here on the GUI thread.
#include "transfer/records/TransferRef.h"

#include <QTimer>
#include <QWidget>

#include <memory>

namespace Ui {
class CurrentDownloadView;
}

namespace tdv::ui {

inline constexpr const char* WaitingForConnectionText = "Waiting for connection";
inline constexpr const char* ViewQueuedText = "Queued";
inline constexpr const char* FileNotFoundText = "File not found - %s";
inline constexpr const char* CountdownText = "Download should start in %d secs or less";
inline constexpr const char* NotRespondingText = "the other user isn't responding";
inline constexpr const char* MbToDownloadText = " MB to download";
inline constexpr const char* CloseText = "Close";

class CurrentDownloadView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int CountdownTimerId = 100;
    static constexpr int CountdownTimerMs = 1500;

    explicit CurrentDownloadView(QWidget* parent = nullptr);
    ~CurrentDownloadView() override;

    // Binds the view to the record, holding it until the view goes.
    void showTransfer(transfer::TransferRef record);
    transfer::TransferRecord* shownTransfer() const { return shownTransfer_.get(); }

    bool countdownRunning() const { return countdownRunning_; }
    bool confirmCancel() const { return confirmCancel_; }
    QTimer& countdownTimer() { return countdownTimer_; }
    void onCountdownTick();  // one tick of timer 100
    void onButton();         // button 1000

    // The record's events, in the order they were raised.
    void onTransferStarted();
    void onTransferRetrying();
    void onConnectFailed();  // handshakeFailed too
    void onStatusText();
    void onTimeLeftText(const QString& text);
    void onEnded();  // completed and cancelled: the window closes
    void onProgressText(const QString& text);
    void onInterrupted(const QString& text);
    void onPercentText(const QString& text);
    void onFileNameText(const QString& text);
    void onFileError(const QString& path);
    // The record ended before the view's observer heard of it: nothing left to wait for.
    void onEndedUnseen();

    // The views bound to a record, GUI thread.
    template <class Call>
    static void forEachViewOf(const transfer::TransferRecord& song, Call call);

private:
    void stopCountdown();
    void endingMode();
    void closeFrame();
    void setTimeLeft(const QString& text);
    static std::vector<CurrentDownloadView*>& views();

    std::unique_ptr<Ui::CurrentDownloadView> ui_;
    transfer::TransferRef shownTransfer_;
    QTimer countdownTimer_;
    bool countdownRunning_ = false;
    int countdown_ = 60;
    bool confirmCancel_ = true;
};

template <class Call>
void CurrentDownloadView::forEachViewOf(const transfer::TransferRecord& song, Call call) {
    const std::vector<CurrentDownloadView*> current = views();  // a call may close a view
    for (CurrentDownloadView* view : current)
        if (view->shownTransfer() == &song) call(*view);
}

}  // namespace tdv::ui

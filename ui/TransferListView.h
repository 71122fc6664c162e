#pragma once
// The main window's transfer list: one row per transfer record, top first, with the
// record's columns and image, the relayed downloads' connect countdown (timer 123), Cancel
// Download and the buttons that follow the selection. Rows change only on the GUI thread,
// under transferListLock; other threads look rows up under that lock.
#include "transfer/records/TransferRowObserver.h"
#include "transfer/records/TransferRef.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tdv::ui {

class MainWindow;

inline constexpr const char* CancelQuestion = "Are you sure you want to cancel the download ?";
inline constexpr const char* ChatWithPeerText = "Chat with Tolver";
inline constexpr const char* ChatText = "Chat";

class TransferListView final : public QObject {
    Q_OBJECT
public:
    static constexpr int ConnectTimerId = 123;
    static constexpr int ConnectTimerMs = 1500;

    TransferListView(MainWindow& window, QTreeWidget& list, QPushButton& cancelButton, QPushButton& chatButton);
    ~TransferListView() override;

    MainWindow& window() const { return window_; }

    // GUI thread.
    void insertRow(transfer::TransferRef song);  // at the top; a record listed already is not listed twice
    void apply(transfer::TransferRecord& song, const transfer::RowChange& change);
    // Ends the row of a record whose terminal event came before the list's observer was
    // registered; no history line, since the list never heard how it ended.
    void dropEndedRow(transfer::TransferRecord& song);
    QTreeWidgetItem* rowOf(const transfer::TransferRecord& song) const;
    QTimer& connectTimer() { return connectTimer_; }
    void onConnectTimer();   // one tick of timer 123
    void onCancelDownload(); // button 1029
    transfer::TransferRef selectedSong() const;

    // Any thread, with transferListLock held: the first row from the top whose record the
    // predicate accepts, held for the caller; claim marks the row as
    // taken by a pushed connection, so that no second one takes it.
    transfer::TransferRef findLocked(const std::function<bool(const transfer::TransferRecord&, bool claimed)>& accept,
                                   bool claim);

private:
    struct Row {
        transfer::TransferRef song;
        QTreeWidgetItem* item = nullptr;
        bool claimed = false;
    };

    void endRow(std::vector<Row>::iterator row, const std::string* historyText);
    void updateButtons();
    bool eventFilter(QObject* watched, QEvent* event) override;

    MainWindow& window_;
    QTreeWidget& list_;
    QPushButton& cancelButton_;
    QPushButton& chatButton_;
    QTimer connectTimer_;
    std::vector<Row> rows_;  // top first; guarded by transferListLock
};

}  // namespace tdv::ui

#pragma once
// The main window's transfer list: one row per transfer record, top first, with the
// record's columns and image, the relayed downloads' connect countdown (timer 123), Cancel
// Download and the buttons that follow the selection. Rows change only on the GUI thread,
// under transferListLock; other threads look rows up under that lock.
//
// A row outlives its transfer: once the record has ended, the list gives its reference
// back and the row stays with how it ended (and what its actions need) until the user
// removes it or clears the finished rows. Downloads an earlier run left unfinished are
// listed the same way. The row menu opens, shows the folder, cancels, fetches again,
// copies the name and removes; Delete cancels, Enter opens.
#include "core/UiInterfaces.h"
#include "transfer/records/TransferRowObserver.h"
#include "transfer/records/TransferRef.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tdv::ui {

class MainWindow;
class TransferListItem;

inline constexpr const char* CancelQuestion = "Are you sure you want to cancel the download ?";
inline constexpr const char* ChatWithPeerText = "Chat with Tolver";
inline constexpr const char* ChatText = "Chat";

enum class RowState { Running, Completed, Failed, Cancelled, Unfinished };

// What a row's actions need once its record is gone.
struct ListedFile {
    std::string name, folder, peer;
    bool upload = false;
};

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
    void insertUnfinished(const core::UnfinishedDownloadEntry& download);  // at the bottom
    void apply(transfer::TransferRecord& song, const transfer::RowChange& change);
    // Ends the row of a record whose terminal event came before the list's observer was
    // registered; no history line, since the list never heard how it ended.
    void dropEndedRow(transfer::TransferRecord& song);
    // The row of a record whose transfer runs; null once it has ended.
    QTreeWidgetItem* rowOf(const transfer::TransferRecord& song) const;
    RowState stateOf(const QTreeWidgetItem* item) const;
    int runningCount() const;
    void clearFinished();  // every row whose transfer has ended
    QTimer& connectTimer() { return connectTimer_; }
    void onConnectTimer();   // one tick of timer 123
    void onCancelDownload(); // button 1029
    transfer::TransferRef selectedSong() const;

    // The row menu for a row (built afresh each time; the caller owns it).
    QMenu* rowMenu(QTreeWidgetItem* item);
    // How files and folders are opened (the desktop's opener by default), and what
    // Retry/Resume starts (the service's search, where a new ticket resumes the file).
    void setOpener(std::function<bool(const std::string& path)> open) { open_ = std::move(open); }
    void setRefetch(std::function<void(const ListedFile&)> refetch) { refetch_ = std::move(refetch); }

    // Any thread, with transferListLock held: the first row from the top whose record the
    // predicate accepts, held for the caller; claim marks the row as
    // taken by a pushed connection, so that no second one takes it.
    transfer::TransferRef findLocked(const std::function<bool(const transfer::TransferRecord&, bool claimed)>& accept,
                                     bool claim);

    // Any thread, with transferListLock held: running transfers and their summed speeds.
    struct Activity {
        int running = 0;
        double downloadKBs = 0, uploadKBs = 0;
    };
    Activity activityLocked() const;

signals:
    // A download ended (not cancelled by the user): for the notification area.
    void downloadEnded(bool completed, const QString& fileName, const QString& text);
    void activityChanged();

private:
    struct Row {
        transfer::TransferRef song;  // the list's reference while the transfer runs
        TransferListItem* item = nullptr;
        bool claimed = false;
        RowState state = RowState::Running;
        ListedFile file;
        double rateKBs = 0;
    };

    std::vector<Row>::iterator rowFor(const QTreeWidgetItem* item);
    std::vector<Row>::const_iterator rowFor(const QTreeWidgetItem* item) const;
    void endRow(std::vector<Row>::iterator row, const std::string* historyText, RowState state);
    void removeRow(std::vector<Row>::iterator row);
    void updateButtons();
    void openFile(QTreeWidgetItem* item, bool folderOnly);
    void cancelRow(QTreeWidgetItem* item);
    bool eventFilter(QObject* watched, QEvent* event) override;

    MainWindow& window_;
    QTreeWidget& list_;
    QPushButton& cancelButton_;
    QPushButton& chatButton_;
    QTimer connectTimer_;
    std::vector<Row> rows_;  // top first; guarded by transferListLock
    std::function<bool(const std::string&)> open_;
    std::function<void(const ListedFile&)> refetch_;
};

}  // namespace tdv::ui

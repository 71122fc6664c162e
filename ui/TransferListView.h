#pragma once
// The main window's transfer list: one row per transfer record, top first, with the
// record's columns and image, the relayed downloads' connect countdown (timer 123), Cancel
// Download and the buttons that follow the selection. Rows change only on the GUI thread,
// under transferListLock; other threads look rows up under that lock.
//
// A row outlives its transfer: once the record has ended, the list gives its reference
// back and the row stays with how it ended (and what its actions need) until the user
// removes it or clears the finished rows; the ended rows are kept between runs through the
// keeper app/ gives the list. Downloads an earlier run left unfinished are listed the same
// way; a new download of the same file takes the place of such a row, or of a failed or
// cancelled one. The row menu opens, shows the folder, cancels, fetches again (resumes),
// searches the site, copies the name and removes; Delete cancels, Enter opens.
#include "core/UiInterfaces.h"
#include "transfer/records/TransferRowObserver.h"
#include "transfer/records/TransferRef.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>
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
    std::uint64_t size = 0;
};

// Where the list keeps its ended rows between runs; each call is made with no list lock held.
struct EndedRowKeeper {
    std::function<void(const core::EndedTransferRow&)> ended, removed;
    std::function<void()> cleared;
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
    void insertEnded(const core::EndedTransferRow& ended);                  // at the top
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
    void setSiteSearch(std::function<void()> search) { siteSearch_ = std::move(search); }
    void setEndedRowKeeper(EndedRowKeeper keeper) { keeper_ = std::move(keeper); }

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
        std::optional<core::EndedTransferRow> kept;  // an ended row as the keeper has it
    };

    std::vector<Row>::iterator rowFor(const QTreeWidgetItem* item);
    std::vector<Row>::const_iterator rowFor(const QTreeWidgetItem* item) const;
    void endRow(std::vector<Row>::iterator row, const std::string* historyText, RowState state,
                const std::string& status);
    void removeRow(std::vector<Row>::iterator row);
    // Removes the rows a new transfer of that file replaces (unfinished, failed or
    // cancelled downloads); returns what the keeper is to forget of them.
    std::vector<core::EndedTransferRow> removeReplacedRows(const std::string& folder, const std::string& name);
    void forget(const std::vector<core::EndedTransferRow>& rows);  // with no list lock held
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
    std::function<void()> siteSearch_;
    EndedRowKeeper keeper_;
};

}  // namespace tdv::ui

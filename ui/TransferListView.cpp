/*
 * Keeps rows_, the vector that ties each list item to its transfer, in step with the tree widget.
 * insertRow adds a running transfer, apply writes each reported change into its row, and a change
 * with endWith goes on to endRow, which gives up the record and leaves state, file and kept for
 * the menu and the keeper. A row with a song is running; one without has ended or was left
 * unfinished. The lock has to be recursive, since methods that hold it call others that take it.
 * Calls to the keeper and to records wait until it is released.
 */
#include "ui/TransferListView.h"

#include "core/ByteSizeText.h"
#include "core/History.h"
#include "platform/Browser.h"
#include "platform/Deployment.h"
#include "platform/Files.h"
#include "transfer/protocol/WireFields.h"
#include "transfer/records/TransferTexts.h"
#include "ui/MainWindow.h"
#include "ui/PercentBarDelegate.h"
#include "ui/QtText.h"
#include "ui/QtTransferList.h"
#include "ui/TransferListItem.h"
#include "ui/TransferListLock.h"
#include "ui/TransferListViewImages.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>

namespace tdv::ui {

using transfer::TransferRecord;

namespace {

QIcon arrowFor(const TransferRecord& song) {
    return transferImage(song.isUpload && song.kind != transfer::KindNapster ? TransferImage::UploadArrow
                                                                             : TransferImage::DownloadArrow);
}

RowState stateFor(core::TransferEnd end) {
    switch (end) {
    case core::TransferEnd::Completed: return RowState::Completed;
    case core::TransferEnd::Cancelled: return RowState::Cancelled;
    case core::TransferEnd::Failed: break;
    }
    return RowState::Failed;
}

// Running and Unfinished would come out as Failed here, but endRow passes on only states that
// stateFor gave.
core::TransferEnd endFor(RowState state) {
    switch (state) {
    case RowState::Completed: return core::TransferEnd::Completed;
    case RowState::Cancelled: return core::TransferEnd::Cancelled;
    default: break;
    }
    return core::TransferEnd::Failed;
}

// A download whose file a new download of the same file goes on with.
bool replaceable(RowState state) {
    // Completed is not among them, so downloading a finished file again adds a row and leaves the
    // old one in place.
    return state == RowState::Unfinished || state == RowState::Failed || state == RowState::Cancelled;
}

// Lets folders be compared and opened in one form: "/music//" becomes "/music", while the root "/"
// stays as it is because the last character is never removed.
std::string withoutTrailingSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

bool openWithDesktop(const std::string& path) {
    const std::string command = platform::deployment()->BrowserCommand;
    return platform::launchBrowser(command.empty() ? std::string("xdg-open") : command, path);
}

}  // namespace

TransferListView::TransferListView(MainWindow& window, QTreeWidget& list, QPushButton& cancelButton,
                                   QPushButton& chatButton)
    : window_(window), list_(list), cancelButton_(cancelButton), chatButton_(chatButton), open_(openWithDesktop) {
    list_.setIconSize(QSize(16, 16));
    list_.setItemDelegateForColumn(transfer::ColumnPercent, new PercentBarDelegate(&list_));
    connect(&list_, &QTreeWidget::itemSelectionChanged, this, &TransferListView::updateButtons);
    // A click on the empty part of the list leaves no row selected.
    list_.viewport()->installEventFilter(this);
    list_.installEventFilter(this);
    list_.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QTreeWidgetItem* item = list_.itemAt(at);
        if (!item) return;
        // Made current before the menu opens, so that the buttons and Cancel Download refer to the
        // row under the mouse.
        list_.setCurrentItem(item);
        std::unique_ptr<QMenu> menu(rowMenu(item));
        menu->exec(list_.viewport()->mapToGlobal(at));
    });
    connect(&list_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { openFile(item, false); });
    connect(&cancelButton_, &QPushButton::clicked, this, &TransferListView::onCancelDownload);

    connectTimer_.setObjectName(QStringLiteral("connectTimer"));
    connectTimer_.setInterval(ConnectTimerMs);
    connect(&connectTimer_, &QTimer::timeout, this, &TransferListView::onConnectTimer);
    connectTimer_.start();
    // Attached last, when the timer and the connections are in place, because queued row changes
    // reach this view through qtTransferList().
    qtTransferList().attach(this);
}

TransferListView::~TransferListView() {
    connectTimer_.stop();
    // Queued row changes ask qtTransferList() for its view, so this one takes itself off before
    // its rows are cleared.
    qtTransferList().detach(this);
    platform::LockGuard guard(transferListLock());
    rows_.clear();  // the list's references; the rows go with the widget
}

bool TransferListView::eventFilter(QObject* watched, QEvent* event) {
    // The press is not consumed: it goes on to the return at the end, and the tree still handles
    // it after the selection is cleared.
    if (watched == list_.viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (!list_.itemAt(press->position().toPoint())) list_.clearSelection();
    }
    // The menu key opens the current row's menu where that row is, not under the mouse.
    if (watched == &list_ && event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        if (QTreeWidgetItem* current = list_.currentItem()) {
            std::unique_ptr<QMenu> menu(rowMenu(current));
            menu->exec(list_.viewport()->mapToGlobal(list_.visualItemRect(current).center()));
        }
        // Consumed even without a current row; otherwise the custom context menu policy would
        // answer the same key with a menu of its own.
        return true;
    }
    if (watched == &list_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        QTreeWidgetItem* current = list_.currentItem();
        if (current && key->modifiers() == Qt::NoModifier) {
            if (key->key() == Qt::Key_Delete) {
                cancelRow(current);
                return true;
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                openFile(current, false);
                return true;  // never the window's default button
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

// Compares addresses and never dereferences item, so a menu action can ask about an item that was
// removed while the menu was open and get end(). The iterator holds only until rows_ next gains or
// loses a row.
std::vector<TransferListView::Row>::iterator TransferListView::rowFor(const QTreeWidgetItem* item) {
    return std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.item == item; });
}

std::vector<TransferListView::Row>::const_iterator TransferListView::rowFor(const QTreeWidgetItem* item) const {
    return std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.item == item; });
}

void TransferListView::insertRow(transfer::TransferRef song) {
    std::vector<core::EndedTransferRow> replaced;
    {
        platform::LockGuard guard(transferListLock());
        // rowOf takes the lock a second time here, which the recursive lock allows.
        if (rowOf(*song)) return;
        // Only a download replaces older rows; an upload of a file with the same name leaves them
        // alone.
        if (!song->isUpload) replaced = removeReplacedRows(song->localDir, song->fileName);
        const QStringList columns = {displayText(song->fileName), displayText(song->sizeText), QString(), QString(),
                                     QString(), displayText(song->initialStatus)};
        // The cast relies on insertTransferRow making a TransferListItem; apply later calls
        // setColumnText on this pointer.
        auto* item = static_cast<TransferListItem*>(window_.insertTransferRow(columns));
        // This is the record's bare address and keeps nothing alive. It is good only while the row
        // holds song, so endRow clears it.
        item->setData(transfer::ColumnFileName, Qt::UserRole,
                      QVariant::fromValue(reinterpret_cast<quintptr>(song.get())));
        item->setIcon(transfer::ColumnFileName, transferImage(TransferImage::Hourglass));
        const std::int64_t size = transfer::decimalValue(song->sizeText);
        // Copied before song is moved into the row below, after which song can no longer be read
        // here. A negative size is stored as 0, since the field is unsigned.
        ListedFile file{song->fileName, song->localDir, song->peerName(), song->isUpload,
                        static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0))};
        rows_.insert(rows_.begin(), Row{std::move(song), item, false, RowState::Running, std::move(file), 0, {}});
        emit activityChanged();
    }
    forget(replaced);
}

// The caller holds the lock and passes the result to forget() after releasing it. Running rows,
// uploads and completed downloads are passed over; the rest must match in both name and folder,
// with trailing slashes ignored.
std::vector<core::EndedTransferRow> TransferListView::removeReplacedRows(const std::string& folder,
                                                                        const std::string& name) {
    std::vector<core::EndedTransferRow> replaced;
    const std::string plain = withoutTrailingSlash(folder);
    for (auto row = rows_.begin(); row != rows_.end();) {
        if (row->song || row->file.upload || !replaceable(row->state) || row->file.name != name ||
            withoutTrailingSlash(row->file.folder) != plain) {
            ++row;
            continue;
        }
        // Copied before removeRow destroys the row. An unfinished row has no kept entry, so there
        // is nothing for the keeper to forget.
        if (row->kept) replaced.push_back(*row->kept);
        // Erasing invalidates the iterator, so the position is kept as an index. With rows A, B, C
        // and B removed at index 1, begin() + 1 is then C, the next row to look at.
        const auto at = row - rows_.begin();
        removeRow(row);
        row = rows_.begin() + at;
    }
    return replaced;
}

void TransferListView::forget(const std::vector<core::EndedTransferRow>& rows) {
    if (!keeper_.removed) return;
    for (const core::EndedTransferRow& row : rows) keeper_.removed(row);
}

// Lists a row that ended earlier. The keeper is not called, and the entry is stored whole as kept
// so that a later removal can name it. Each row goes in at the top, so of several listed one after
// another the last stands first.
void TransferListView::insertEnded(const core::EndedTransferRow& ended) {
    platform::LockGuard guard(transferListLock());
    const RowState state = stateFor(ended.end);
    // The numbers are passed raw: the item's constructor sends each column through setColumnText,
    // which makes both the readable text and the sort key.
    auto* item = new TransferListItem({displayText(ended.name), QString::number(ended.size),
                                       state == RowState::Completed ? QStringLiteral("100") : QString(), QString(),
                                       QString(), displayText(ended.status), displayText(ended.peer)});
    item->setIcon(transfer::ColumnFileName, transferImage(ended.upload ? TransferImage::UploadArrow
                                                                       : TransferImage::DownloadArrow));
    window_.insertTransferItem(item, /*atTop=*/true, /*running=*/false);
    rows_.insert(rows_.begin(), Row{{}, item, false, state,
                                    ListedFile{ended.name, ended.folder, ended.peer, ended.upload, ended.size}, 0,
                                    ended});
}

void TransferListView::insertUnfinished(const core::UnfinishedDownloadEntry& download) {
    std::vector<core::EndedTransferRow> replaced;
    {
        platform::LockGuard guard(transferListLock());
        // The row of how its last try ended gives way: this one is where it goes on.
        replaced = removeReplacedRows(download.folder, download.name);
        const std::string status = "Unfinished - " + core::byteSizeText(download.bytesSoFar) + " of " +
                                   core::byteSizeText(download.expectedSize);
        // Whole percent, rounded down: 1536 of 4096 bytes is 153600 / 4096 = 37. An expected size
        // of 0 leaves the column empty and avoids dividing by zero.
        const std::string percent = download.expectedSize > 0
                                        ? std::to_string(download.bytesSoFar * 100 / download.expectedSize)
                                        : std::string();
        auto* item = new TransferListItem({displayText(download.name), QString::number(download.expectedSize),
                                           QString::fromStdString(percent), QString(), QString(),
                                           QString::fromStdString(status), displayText(download.peer)});
        item->setIcon(transfer::ColumnFileName, transferImage(TransferImage::DownloadArrow));
        window_.insertTransferItem(item, /*atTop=*/false, /*running=*/false);
        // Goes to the end of rows_ to match atTop=false above; findLocked and the header's "top
        // first" rely on the vector following the order of insertion.
        rows_.push_back(Row{{}, item, false, RowState::Unfinished,
                            ListedFile{download.name, download.folder, download.peer, false, download.expectedSize}, 0,
                            {}});
    }
    forget(replaced);
}

QTreeWidgetItem* TransferListView::rowOf(const TransferRecord& song) const {
    platform::LockGuard guard(transferListLock());
    // An ended row holds an empty song, which equals no record's address, so a record is no longer
    // found once endRow has run.
    for (const Row& row : rows_)
        if (row.song.get() == &song) return row.item;
    return nullptr;
}

RowState TransferListView::stateOf(const QTreeWidgetItem* item) const {
    platform::LockGuard guard(transferListLock());
    auto row = rowFor(item);
    // An item that is not in the list reads as Failed, so the answer alone does not prove that the
    // row exists.
    return row == rows_.end() ? RowState::Failed : row->state;
}

int TransferListView::runningCount() const {
    platform::LockGuard guard(transferListLock());
    return static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [](const Row& r) { return static_cast<bool>(r.song); }));
}

// Ended rows are skipped. Two running downloads at 12.5 and 7.5 KB/s give running = 2, downloadKBs
// = 20 and uploadKBs = 0.
TransferListView::Activity TransferListView::activityLocked() const {
    Activity activity;
    for (const Row& row : rows_) {
        if (!row.song) continue;
        ++activity.running;
        (row.file.upload ? activity.uploadKBs : activity.downloadKBs) += row.rateKBs;
    }
    return activity;
}

// Writes one change into the row, and ends the row if the change says so. The cell is written
// first because the rate is read back from it, and because endRow then overwrites or clears some
// cells.
void TransferListView::apply(TransferRecord& song, const transfer::RowChange& change) {
    std::optional<core::EndedTransferRow> ended;
    {
        platform::LockGuard guard(transferListLock());
        auto row = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.song.get() == &song; });
        if (row == rows_.end()) return;  // the row has ended already
        row->item->setColumnText(change.column, change.text);
        if (change.column != transfer::ColumnPercent) window_.fitColumnTo(row->item, change.column);
        // The hourglass set by insertRow gives way to an arrow with the first change that does not
        // ask for it, and comes back if a later one does.
        row->item->setIcon(transfer::ColumnFileName,
                           change.hourglass ? transferImage(TransferImage::Hourglass) : arrowFor(song));
        if (change.column == transfer::ColumnRate) {
            row->rateKBs = row->item->data(transfer::ColumnRate, TransferListItem::SortRole).toDouble();
            emit activityChanged();
        }
        if (change.column == transfer::ColumnPeer && !song.peerName().empty()) row->file.peer = song.peerName();
        // The kept status is what the status column shows if that is the column that changed, and
        // otherwise the ending text. endRow erases nothing, so row is still valid for the copy
        // below, which is needed once the lock is gone.
        if (change.endWith) {
            endRow(row, &*change.endWith, stateFor(change.end),
                   change.column == transfer::ColumnStatus ? change.text : *change.endWith);
            ended = row->kept;
        }
    }
    // Kept outside the list's lock: the keeper writes a file.
    if (ended && keeper_.ended) keeper_.ended(*ended);
}

// Nothing is passed to the keeper, because a row whose record still runs has no kept entry yet.
void TransferListView::dropEndedRow(TransferRecord& song) {
    platform::LockGuard guard(transferListLock());
    auto row = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.song.get() == &song; });
    if (row != rows_.end()) removeRow(row);
}

// Turns a running row into an ended one, with the lock held by the caller. Everything needed from
// the record has to be copied into the row here, since the list's reference is dropped on return.
void TransferListView::endRow(std::vector<Row>::iterator row, const std::string* historyText, RowState state,
                              const std::string& status) {
    // Has to come before the move below, which empties row->song.
    if (historyText) core::appendHistory(transfer::rowEndLine(*historyText, row->song->fileName));
    transfer::TransferRef song = std::move(row->song);  // given back; the row stays with how it ended
    row->state = state;
    row->rateKBs = 0;
    row->file.folder = song->localDir;
    if (!song->peerName().empty()) row->file.peer = song->peerName();
    // The list no longer keeps the record alive, so its stored address must not stay on the item.
    row->item->setData(transfer::ColumnFileName, Qt::UserRole, QVariant());
    // Empty text clears the speed's sort key as well, so when sorted by rate the ended row stands
    // with those that have no value.
    row->item->setColumnText(transfer::ColumnRate, std::string());
    row->item->setColumnText(transfer::ColumnTimeLeft, std::string());
    if (state == RowState::Completed) row->item->setColumnText(transfer::ColumnPercent, "100");
    // Built after folder and peer have been refreshed from the record, so the keeper gets their
    // final values together with the time of the end.
    row->kept = core::EndedTransferRow{row->file.name, row->file.folder, row->file.peer, status, row->file.size,
                                       endFor(state), QDateTime::currentSecsSinceEpoch(), row->file.upload};
    window_.transferRowEnded();
    // The row may still be selected, but it has no song now, so this disables Cancel Download and
    // puts the chat button back to its plain text.
    updateButtons();
    emit activityChanged();
    // Uploads and cancelled downloads send no signal; completed and failed downloads do.
    if (!row->file.upload && state != RowState::Cancelled && historyText)
        emit downloadEnded(state == RowState::Completed, displayText(row->file.name), displayText(*historyText));
}

// The caller holds the lock, and every iterator into rows_ from this position on is invalid
// afterwards. The item and its selection are read first, because the row and then the item are
// gone a few lines later.
void TransferListView::removeRow(std::vector<Row>::iterator row) {
    transfer::TransferRef song = std::move(row->song);  // given back after the row is gone
    QTreeWidgetItem* item = row->item;
    const bool wasSelected = item->isSelected();
    rows_.erase(row);
    // The second argument tells the window whether the row's transfer was still running; song is a
    // local by now, so it can be asked after the erase.
    window_.removeTransferRow(item, static_cast<bool>(song));
    // The selection does not pass to a neighbour, which a second Cancel Download would hit.
    if (wasSelected) {
        list_.clearSelection();
        list_.setCurrentItem(nullptr);
    }
    updateButtons();
    emit activityChanged();
}

void TransferListView::clearFinished() {
    {
        platform::LockGuard guard(transferListLock());
        for (auto row = rows_.begin(); row != rows_.end();) {
            // Unfinished rows stay although they have no song, since they stand for downloads that
            // can still be resumed.
            if (row->song || row->state == RowState::Unfinished) {
                ++row;
                continue;
            }
            // As in removeReplacedRows, the index outlives the erase and then names the next row.
            const auto at = row - rows_.begin();
            removeRow(row);
            row = rows_.begin() + at;
        }
    }
    // One call stands for the whole lot in place of forget() for each row, and it is made even if
    // no row was removed.
    if (keeper_.cleared) keeper_.cleared();
}

void TransferListView::updateButtons() {
    const bool selected = static_cast<bool>(selectedSong());  // a running transfer's row
    cancelButton_.setEnabled(selected);
    chatButton_.setText(QString::fromLatin1(selected ? ChatWithPeerText : ChatText));
}

// Looks at the first selected item only. An ended row gives an empty reference, just as no
// selection does, so callers need a single test.
transfer::TransferRef TransferListView::selectedSong() const {
    platform::LockGuard guard(transferListLock());
    const QList<QTreeWidgetItem*> selected = list_.selectedItems();
    if (selected.isEmpty()) return {};
    auto row = rowFor(selected.front());
    return row == rows_.end() ? transfer::TransferRef() : row->song;
}

void TransferListView::onCancelDownload() {
    core::Prompts* prompts = core::prompts();
    QPointer<TransferListView> self(this);  // the question runs an event loop of its own
    // The tests run from left to right: self is read only after the question has returned, when
    // the view may be gone. Without prompts nothing is cancelled.
    if (!prompts ||
        prompts->messageBox(CancelQuestion, core::MsgIcon::None, core::MsgButtons::YesNo) != core::MsgAnswer::Yes ||
        !self)
        return;
    // The record is held past the lock: cancel() takes the record's lock, and its
    // cancelled event ends the row.
    transfer::TransferRef song = selectedSong();
    // The selection is looked up after the answer, so a transfer that ended while the question was
    // open gives an empty reference and nothing is cancelled.
    if (song) song->cancel();
}

void TransferListView::cancelRow(QTreeWidgetItem* item) {
    // onCancelDownload works on the selection, not on an argument, so the row is selected first.
    // For an ended row selectedSong() is empty and no question is asked.
    list_.setCurrentItem(item);
    item->setSelected(true);
    if (selectedSong()) onCancelDownload();
}

void TransferListView::openFile(QTreeWidgetItem* item, bool folderOnly) {
    ListedFile file;
    {
        platform::LockGuard guard(transferListLock());
        auto row = rowFor(item);
        if (row == rows_.end() || row->file.folder.empty()) return;
        // A file is opened once it is whole; its folder can be shown at any time.
        if (!folderOnly && row->state != RowState::Completed) return;
        // A copy, so that the opener can run after the lock is released and does not depend on the
        // row staying in the list.
        file = row->file;
    }
    const std::string folder = withoutTrailingSlash(file.folder);
    const std::string path = folderOnly ? folder : platform::joinPath(folder, file.name);
    if (open_) open_(path);
}

QMenu* TransferListView::rowMenu(QTreeWidgetItem* item) {
    RowState state;
    ListedFile file;
    bool running;
    {
        platform::LockGuard guard(transferListLock());
        auto row = rowFor(item);
        // An unknown item gets an empty menu, not null, so callers can own and run the result
        // without a test.
        if (row == rows_.end()) return new QMenu;
        state = row->state;
        file = row->file;
        running = static_cast<bool>(row->song);
    }
    auto* menu = new QMenu(&list_);
    menu->setObjectName(QStringLiteral("transferRowMenu"));
    // The enabled flag is fixed when the menu is built, which is why the actions that touch the
    // row check it again when they run.
    auto add = [&](const QString& text, const char* name, bool enabled, auto call) {
        QAction* action = menu->addAction(text, this, call);
        action->setObjectName(QString::fromLatin1(name));
        action->setEnabled(enabled);
        return action;
    };
    const bool haveFolder = !file.folder.empty();
    // Each action finds its row again: the transfer may have ended while the menu was open.
    QAction* open = add(QStringLiteral("&Open"), "openAction", state == RowState::Completed && haveFolder,
                        [this, item] { if (rowFor(item) != rows_.end()) openFile(item, false); });
    menu->setDefaultAction(open);
    add(QStringLiteral("Open Containing &Folder"), "openFolderAction", haveFolder,
        [this, item] { if (rowFor(item) != rows_.end()) openFile(item, true); });
    menu->addSeparator();
    add(QStringLiteral("&Cancel"), "cancelAction", running, [this, item] {
        if (rowFor(item) != rows_.end()) cancelRow(item);
    });
    // Uploads are never fetched again, and neither is a running or completed download.
    const bool refetchable = !file.upload && (state == RowState::Failed || state == RowState::Cancelled ||
                                              state == RowState::Unfinished);
    // The action captures a copy of file, not the item, so it still works if the row is removed
    // while the menu is open.
    add(state == RowState::Unfinished ? QStringLiteral("&Resume") : QStringLiteral("&Retry"), "retryAction",
        refetchable, [this, file] {
            if (refetch_) refetch_(file);
        });
    // Where the peer cannot be reached again, the site finds the file elsewhere.
    add(QStringLiteral("&Search the Site"), "searchSiteAction", refetchable, [this] {
        if (siteSearch_) siteSearch_();
    });
    menu->addSeparator();
    add(QStringLiteral("Copy &Name"), "copyNameAction", true,
        [file] { QGuiApplication::clipboard()->setText(displayText(file.name)); });
    add(QStringLiteral("Re&move from List"), "removeAction", !running, [this, item] {
        std::vector<core::EndedTransferRow> removed;
        {
            platform::LockGuard guard(transferListLock());
            auto row = rowFor(item);
            // Looked up again under the lock, since the row may be gone by now; a row that holds a
            // song is left alone, as removing it would hide a running transfer.
            if (row == rows_.end() || row->song) return;
            if (row->kept) removed.push_back(*row->kept);
            removeRow(row);
        }
        forget(removed);
    });
    return menu;
}

// Counts each waiting download down by one per tick of 1500 ms. A countdown of 2 shows 2, 1 and 0
// on three ticks; the fourth reads -1, shows the timeout text and puts the record on the list for
// connectFailed().
void TransferListView::onConnectTimer() {
    std::vector<transfer::TransferRef> timedOut;
    {
        platform::LockGuard guard(transferListLock());
        for (Row& row : rows_) {
            if (!row.song) continue;
            TransferRecord& song = *row.song;
            // Only relayed downloads wait for their peer; a claimed one has its peer connected.
            if (row.claimed || !transfer::awaitsPushedFile(song) || !song.peerName().empty()) continue;
            // fetch_sub returns the value before the subtraction, so 0 is still shown and the
            // timeout comes one tick later.
            const int left = song.connectCountdown.fetch_sub(1);
            if (left >= 0) {
                char text[64];
                std::snprintf(text, sizeof text, transfer::SecsToConnectText, left);
                row.item->setText(transfer::ColumnPeer, QString::fromLatin1(text));
            } else {
                row.item->setText(transfer::ColumnPeer, QString::fromLatin1(transfer::TimedOutText));
                // Takes a reference of its own, so the record stays alive for the loop below even
                // if its row ends in between.
                timedOut.push_back(row.song);
            }
        }
    }
    // Called without the list's lock and outside the loop over rows_, so a row that ends as a
    // result cannot disturb that loop.
    for (const transfer::TransferRef& song : timedOut) song->connectFailed();
}

transfer::TransferRef TransferListView::findLocked(const std::function<bool(const TransferRecord&, bool claimed)>& accept,
                                                  bool claim) {
    for (Row& row : rows_) {
        if (!row.song || !accept(*row.song, row.claimed)) continue;
        // The mark also stops the countdown, because onConnectTimer skips claimed rows. It is set
        // under the same lock as the test, so two connections cannot both find the row unclaimed.
        if (claim) row.claimed = true;
        return row.song;
    }
    // No accepted row gives an empty reference, which the caller has to test before use.
    return {};
}

}  // namespace tdv::ui

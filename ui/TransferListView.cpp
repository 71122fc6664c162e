#include "ui/TransferListView.h"

#include "core/History.h"
#include "ui/MainWindow.h"
#include "ui/QtText.h"
#include "ui/QtTransferList.h"
#include "ui/TransferListLock.h"
#include "ui/TransferListViewImages.h"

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

}  // namespace

TransferListView::TransferListView(MainWindow& window, QTreeWidget& list, QPushButton& cancelButton,
                                   QPushButton& chatButton)
    : window_(window), list_(list), cancelButton_(cancelButton), chatButton_(chatButton) {
    list_.setIconSize(QSize(16, 16));
    connect(&list_, &QTreeWidget::itemSelectionChanged, this, &TransferListView::updateButtons);
    // A click on the empty part of the list leaves no row selected.
    list_.viewport()->installEventFilter(this);
    connect(&cancelButton_, &QPushButton::clicked, this, &TransferListView::onCancelDownload);

    connectTimer_.setObjectName(QStringLiteral("connectTimer"));
    connectTimer_.setInterval(ConnectTimerMs);
    connect(&connectTimer_, &QTimer::timeout, this, &TransferListView::onConnectTimer);
    connectTimer_.start();
    qtTransferList().attach(this);
}

TransferListView::~TransferListView() {
    connectTimer_.stop();
    qtTransferList().detach(this);
    platform::LockGuard guard(transferListLock());
    rows_.clear();  // the list's references; the rows go with the widget
}

bool TransferListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_.viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (!list_.itemAt(press->position().toPoint())) list_.clearSelection();
    }
    return QObject::eventFilter(watched, event);
}

void TransferListView::insertRow(transfer::TransferRef song) {
    platform::LockGuard guard(transferListLock());
    if (rowOf(*song)) return;
    const QStringList columns = {displayText(song->fileName), displayText(song->sizeText), QString(), QString(),
                                 QString(), displayText(song->initialStatus)};
    QTreeWidgetItem* item = window_.insertTransferRow(columns);
    item->setData(transfer::ColumnFileName, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(song.get())));
    item->setIcon(transfer::ColumnFileName, transferImage(TransferImage::Hourglass));
    rows_.insert(rows_.begin(), Row{std::move(song), item, false});
}

QTreeWidgetItem* TransferListView::rowOf(const TransferRecord& song) const {
    platform::LockGuard guard(transferListLock());
    for (const Row& row : rows_)
        if (row.song.get() == &song) return row.item;
    return nullptr;
}

void TransferListView::apply(TransferRecord& song, const transfer::RowChange& change) {
    platform::LockGuard guard(transferListLock());
    auto row = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.song.get() == &song; });
    if (row == rows_.end()) return;  // the row has ended already
    row->item->setText(change.column, displayText(change.text));
    row->item->setIcon(transfer::ColumnFileName,
                       change.hourglass ? transferImage(TransferImage::Hourglass) : arrowFor(song));
    if (change.endWith) endRow(row, &*change.endWith);
}

void TransferListView::dropEndedRow(TransferRecord& song) {
    platform::LockGuard guard(transferListLock());
    auto row = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.song.get() == &song; });
    if (row != rows_.end()) endRow(row, nullptr);
}

void TransferListView::endRow(std::vector<Row>::iterator row, const std::string* historyText) {
    if (historyText) core::appendHistory(transfer::rowEndLine(*historyText, row->song->fileName));
    transfer::TransferRef song = std::move(row->song);  // given back after the row is gone
    QTreeWidgetItem* item = row->item;
    const bool wasSelected = item->isSelected();
    rows_.erase(row);
    window_.removeTransferRow(item);
    // The selection does not pass to a neighbour, which a second Cancel Download would hit.
    if (wasSelected) {
        list_.clearSelection();
        list_.setCurrentItem(nullptr);
    }
    updateButtons();
}

void TransferListView::updateButtons() {
    const bool selected = !list_.selectedItems().isEmpty();
    cancelButton_.setEnabled(selected);
    chatButton_.setText(QString::fromLatin1(selected ? ChatWithPeerText : ChatText));
}

transfer::TransferRef TransferListView::selectedSong() const {
    platform::LockGuard guard(transferListLock());
    const QList<QTreeWidgetItem*> selected = list_.selectedItems();
    if (selected.isEmpty()) return {};
    for (const Row& row : rows_)
        if (row.item == selected.front()) return row.song;
    return {};
}

void TransferListView::onCancelDownload() {
    core::Prompts* prompts = core::prompts();
    QPointer<TransferListView> self(this);  // the question runs an event loop of its own
    if (!prompts ||
        prompts->messageBox(CancelQuestion, core::MsgIcon::None, core::MsgButtons::YesNo) != core::MsgAnswer::Yes ||
        !self)
        return;
    // The record is held past the lock: cancel() takes the record's lock, and its
    // cancelled event ends the row.
    transfer::TransferRef song = selectedSong();
    if (song) song->cancel();
}

void TransferListView::onConnectTimer() {
    std::vector<transfer::TransferRef> timedOut;
    {
        platform::LockGuard guard(transferListLock());
        for (Row& row : rows_) {
            TransferRecord& song = *row.song;
            // Only relayed downloads wait for their peer; a claimed one has its peer connected.
            if (row.claimed || !transfer::awaitsPushedFile(song) || !song.peerName().empty()) continue;
            const int left = song.connectCountdown.fetch_sub(1);
            if (left >= 0) {
                char text[64];
                std::snprintf(text, sizeof text, transfer::SecsToConnectText, left);
                row.item->setText(transfer::ColumnPeer, QString::fromLatin1(text));
            } else {
                row.item->setText(transfer::ColumnPeer, QString::fromLatin1(transfer::TimedOutText));
                timedOut.push_back(row.song);
            }
        }
    }
    for (const transfer::TransferRef& song : timedOut) song->connectFailed();
}

transfer::TransferRef TransferListView::findLocked(const std::function<bool(const TransferRecord&, bool claimed)>& accept,
                                                  bool claim) {
    for (Row& row : rows_) {
        if (!accept(*row.song, row.claimed)) continue;
        if (claim) row.claimed = true;
        return row.song;
    }
    return {};
}

}  // namespace tdv::ui

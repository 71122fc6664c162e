#include "ui/MainWindow.h"

#include "ui_MainWindow.h"

#include "core/CommandChannel.h"
#include "core/History.h"
#include "core/Settings.h"
#include "core/Startup.h"
#include "ui/AppIcon.h"
#include "ui/AboutDialog.h"
#include "ui/QtHistorySink.h"
#include "ui/QtWindowOps.h"
#include "ui/TransferListLock.h"
#include "ui/OptionsDialog.h"
#include "ui/QtSelectedTransfer.h"
#include "ui/TransferListItem.h"
#include "ui/TransferListView.h"
#include "core/ByteSizeText.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QShowEvent>
#include <QSystemTrayIcon>
#include <QTextCursor>
#include <QTime>
#include <QTimer>

#include <string>

namespace tdv::ui {

MainWindow::MainWindow(bool trayAvailable, core::MenuActions& actions, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::MainWindow>()), actions_(actions), trayAvailable_(trayAvailable) {
    // A window of its own that the user sizes and maximises; the layout gives the list the room.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(appIcon());
    updateTrayToolTip();
    buildTrayMenu();
    historySink().attach(this);
    windowOps().attach(this);
    // Without a tray the window is shown at once; with one its contents wait for the first
    // show or the first transfer, while the tray icon is all there is to see.
    if (!trayAvailable_) buildContents();
}

void MainWindow::buildContents() {
    if (contentsBuilt_) return;
    contentsBuilt_ = true;
    ui_->setupUi(this);
    setWindowIcon(appIcon());
    setSizeGripEnabled(true);  // with the contents: the grip is a widget and its style's code
    // Enter and Esc are the list's and the prompts', never a way to hide the window mid-download.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setDefault(false);
        button->setAutoDefault(false);
    }

    // Each column starts as wide as its title (trailing spaces included) plus 15 pixels,
    // wider when its texts need it; the user resizes them and sorts by a click on a title.
    QTreeWidget* list = ui_->transferList;
    QHeaderView* header = list->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setStretchLastSection(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(1);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const QFontMetrics metrics = list->fontMetrics();
    for (int i = 0; i < list->columnCount(); ++i)
        header->resizeSection(i, columnWidthFor(metrics, list->headerItem()->text(i)));

    // A column the user has sized keeps that size; the others grow to their texts.
    userSizedColumns_.assign(static_cast<std::size_t>(list->columnCount()), false);
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int) {
        if (!sizingColumns_ && column >= 0 && static_cast<std::size_t>(column) < userSizedColumns_.size())
            userSizedColumns_[static_cast<std::size_t>(column)] = true;
    });
    // The list keeps the order rows came in (newest on top) until a title is clicked.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    list->setSortingEnabled(true);

    connect(ui_->closeButton, &QPushButton::clicked, this, &QWidget::hide);
    connect(ui_->clearHistoryButton, &QPushButton::clicked, this, &MainWindow::onClearHistory);
    connect(ui_->findFilesButton, &QPushButton::clicked, this, &MainWindow::OnFindFiles);
    connect(ui_->optionsButton, &QPushButton::clicked, this, &MainWindow::OnOptions);
    connect(ui_->chatButton, &QPushButton::clicked, this, &MainWindow::OnChatButton);

    transferListView_ = std::make_unique<TransferListView>(*this, *ui_->transferList, *ui_->cancelDownloadButton,
                                                           *ui_->chatButton);
    connect(ui_->clearFinishedButton, &QPushButton::clicked, transferListView_.get(), &TransferListView::clearFinished);
    connect(transferListView_.get(), &TransferListView::activityChanged, this, &MainWindow::updateTrayToolTip);
    connect(transferListView_.get(), &TransferListView::downloadEnded, this, &MainWindow::showTrayMessage);
    // A download that could not finish is asked for again from its peer at the bytes on
    // disk; where that peer is not known, or from the menu, the service's search finds it.
    transferListView_->setRefetch([this](const ListedFile& file) { actions_.resumeDownload(file.folder, file.name); });
    transferListView_->setSiteSearch([this] { actions_.openStartPage(); });
    transferListView_->setEndedRowKeeper(
        {[this](const core::EndedTransferRow& row) { actions_.transferEnded(row); },
         [this](const core::EndedTransferRow& row) { actions_.endedTransferRemoved(row); },
         [this] { actions_.endedTransfersCleared(); }});
    for (const core::EndedTransferRow& row : actions_.endedTransfers()) transferListView_->insertEnded(row);
    for (const core::UnfinishedDownloadEntry& download : actions_.unfinishedDownloads())
        transferListView_->insertUnfinished(download);
    updateTrayToolTip();

    // What came before the contents did: the kept layout and the history written so far.
    restoreLayout();
    if (!pendingHistory_.isEmpty()) {
        insertHistory(pendingHistory_);
        pendingHistory_.clear();
    }
}

TransferListView& MainWindow::transferListView() {
    buildContents();
    return *transferListView_;
}

void MainWindow::setVisible(bool visible) {
    if (visible) buildContents();
    QDialog::setVisible(visible);
}

void MainWindow::startInNotificationArea() { firstSize_ = false; }

MainWindow::~MainWindow() {
    transferListView_.reset();  // while its widgets are still there
    // Detach first: from here on other threads' history texts and list queries find no window.
    historySink().detach(this);
    windowOps().detach(this);
    removeTrayIcon();
}

int MainWindow::columnWidthFor(const QFontMetrics& metrics, const QString& title) {
    return metrics.horizontalAdvance(title) + 15;
}

void MainWindow::buildTrayMenu() {
    trayMenu_ = std::make_unique<QMenu>();
    trayMenu_->setObjectName(QStringLiteral("trayMenu"));
    QAction* open = trayMenu_->addAction(QStringLiteral("Open"), this, &MainWindow::OnOpen);
    open->setObjectName(QStringLiteral("openAction"));
    trayMenu_->addAction(QStringLiteral("Find Files"), this, &MainWindow::OnFindFiles)
        ->setObjectName(QStringLiteral("findFilesAction"));
    trayMenu_->addAction(QStringLiteral("Options"), this, &MainWindow::OnOptions)
        ->setObjectName(QStringLiteral("optionsAction"));
    trayMenu_->addAction(QStringLiteral("About Tolvane Dovrel"), this, &MainWindow::OnAbout)
        ->setObjectName(QStringLiteral("aboutAction"));
    trayMenu_->addSeparator();
    trayMenu_->addAction(QStringLiteral("Exit"), this, &MainWindow::OnExit)->setObjectName(QStringLiteral("exitAction"));
    trayMenu_->setDefaultAction(open);  // shown in bold
}

void MainWindow::addTrayIcon() {
    if (tray_) return;
    tray_ = new QSystemTrayIcon(appIcon(), this);
    tray_->setToolTip(trayTip_);
    tray_->setContextMenu(trayMenu_.get());
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) OnOpen();
    });
    tray_->show();
}

void MainWindow::removeTrayIcon() {
    if (!tray_) return;
    tray_->hide();
    delete tray_;
    tray_ = nullptr;
}

QTreeWidgetItem* MainWindow::insertTransferRow(const QStringList& columns) {
    auto* row = new TransferListItem(columns);
    insertTransferItem(row, /*atTop=*/true, /*running=*/true);
    return row;
}

void MainWindow::insertTransferItem(QTreeWidgetItem* item, bool atTop, bool running) {
    buildContents();
    platform::LockGuard guard(transferListLock());
    QTreeWidget* list = ui_->transferList;
    list->insertTopLevelItem(atTop ? 0 : list->topLevelItemCount(), item);
    if (running) ++rowCount_;
    for (int column = 1; column < list->columnCount(); ++column) fitColumnTo(item, column);
}

void MainWindow::fitColumnTo(QTreeWidgetItem* item, int column) {
    if (!contentsBuilt_) return;
    QTreeWidget* list = ui_->transferList;
    if (column < 0 || column >= list->columnCount()) return;
    if (static_cast<std::size_t>(column) < userSizedColumns_.size() && userSizedColumns_[column]) return;
    const int wanted = list->fontMetrics().horizontalAdvance(item->text(column)) + 15 +
                       (column == 0 ? list->iconSize().width() + 8 : 0);
    if (wanted <= list->header()->sectionSize(column)) return;
    sizingColumns_ = true;
    list->header()->resizeSection(column, wanted);
    sizingColumns_ = false;
}

void MainWindow::transferRowEnded() {
    platform::LockGuard guard(transferListLock());
    if (rowCount_ > 0) --rowCount_;
}

void MainWindow::removeTransferRow(QTreeWidgetItem* row, bool running) {
    if (!row || !contentsBuilt_) return;
    platform::LockGuard guard(transferListLock());
    if (ui_->transferList->indexOfTopLevelItem(row) < 0) return;
    delete row;
    if (running && rowCount_ > 0) --rowCount_;
}

namespace {

constexpr const char* GeometryValue = "MainWindowGeometry";
constexpr const char* ColumnsValue = "TransferListColumns";

}  // namespace

void MainWindow::keepLayoutIn(core::SettingsStore& store) {
    layoutStore_ = &store;
    if (contentsBuilt_) restoreLayout();
}

void MainWindow::restoreLayout() {
    if (!layoutStore_) return;
    if (auto geometry = layoutStore_->ReadWindowValue(GeometryValue))
        restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*geometry)));
    if (auto columns = layoutStore_->ReadWindowValue(ColumnsValue)) {
        QHeaderView* header = ui_->transferList->header();
        header->restoreState(QByteArray::fromBase64(QByteArray::fromStdString(*columns)));
        // The rows keep the order they came in; a sort of an earlier run is not taken up.
        header->setSortIndicator(-1, Qt::AscendingOrder);
    }
}

// A window never built was never shown: the layout of the earlier run stays as it was.
void MainWindow::saveLayout() {
    if (!layoutStore_ || !contentsBuilt_) return;
    layoutStore_->WriteWindowValue(GeometryValue, saveGeometry().toBase64().toStdString());
    layoutStore_->WriteWindowValue(ColumnsValue, ui_->transferList->header()->saveState().toBase64().toStdString());
}

void MainWindow::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!firstSize_) saveLayout();
}

void MainWindow::updateTrayToolTip() {
    TransferListView::Activity activity;
    {
        platform::LockGuard guard(transferListLock());
        if (transferListView_) activity = transferListView_->activityLocked();
    }
    QString tip = QStringLiteral("Tolvane Dovrel");
    if (activity.running > 0) {
        auto rate = [](double kbs) {
            return QString::fromStdString(core::byteRateText(static_cast<std::uint64_t>(kbs * 1024 + 0.5)));
        };
        tip += activity.running == 1 ? QStringLiteral("\n1 transfer")
                                     : QStringLiteral("\n%1 transfers").arg(activity.running);
        tip += QStringLiteral(": down %1, up %2").arg(rate(activity.downloadKBs), rate(activity.uploadKBs));
    }
    trayTip_ = tip;
    if (tray_) tray_->setToolTip(tip);
}

void MainWindow::showTrayMessage(bool completed, const QString& fileName, const QString& text) {
    const QString title = completed ? QStringLiteral("Download complete") : QStringLiteral("Download failed");
    const QString body = fileName + QStringLiteral("\n") + text;
    if (tray_ && tray_->isVisible())
        tray_->showMessage(title, body, completed ? QSystemTrayIcon::Information : QSystemTrayIcon::Warning);
    emit trayMessageShown(title, body);
}

void MainWindow::appendHistoryText(const QString& text) {
    // Each line starts with the time it was written; a text may continue a line or hold several.
    bool atLineStart = true;
    if (contentsBuilt_) {
        QTextCursor end(ui_->historyLog->document());
        end.movePosition(QTextCursor::End);
        atLineStart = end.atBlockStart();
    } else if (!pendingHistory_.isEmpty()) {
        atLineStart = pendingHistory_.back() == u'\n';
    }
    const QString stamp = QTime::currentTime().toString(QStringLiteral("HH:mm:ss "));
    QString stamped;
    for (QChar c : text) {
        if (atLineStart && c != u'\n' && c != u'\r') stamped += stamp;
        atLineStart = c == u'\n';
        stamped += c;
    }
    if (contentsBuilt_)
        insertHistory(stamped);
    else
        pendingHistory_ += stamped;  // shown with the window
}

void MainWindow::insertHistory(const QString& stamped) {
    QPlainTextEdit* log = ui_->historyLog;
    QTextCursor cursor(log->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(stamped);
    log->setTextCursor(cursor);
    log->ensureCursorVisible();
    QScrollBar* bar = log->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void MainWindow::onClearHistory() { ui_->historyLog->clear(); }

// Enter and Esc reach the dialog when no control takes them: they do nothing here, so a
// key meant for the list or a prompt never hides the window (Close and the title bar do).
void MainWindow::accept() {}

void MainWindow::reject() {}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}

void MainWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!firstSize_) return;
    firstSize_ = false;
    // The running instance starts in the notification area only; hide once the show
    // that start-up asked for has been processed.
    if (trayAvailable_) QTimer::singleShot(0, this, &QWidget::hide);
}

void MainWindow::OnOpen() {
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::OnFindFiles() { actions_.openStartPage(); }

void MainWindow::OnChatButton() {
    qtSelectedTransfer().capture(transferListView().selectedSong());
    actions_.openChat();
}

void MainWindow::OnOptions() {
    // The tray menu stays usable while the dialog is open: a second Options shows the first.
    if (options_) {
        options_->raise();
        options_->activateWindow();
        return;
    }
    OptionsDialog dialog(core::appSettings(), actions_, this);
    options_ = &dialog;
    if (dialog.exec() == QDialog::Accepted) actions_.sendNewOptions();
}

void MainWindow::OnAbout() {
    if (about_) {
        about_->raise();
        about_->activateWindow();
        return;
    }
    AboutDialog dialog(this);
    about_ = &dialog;
    dialog.exec();
}

void MainWindow::OnExit() {
    if (exiting_) return;  // a second Exit while the question is open
    exiting_ = true;
    int rows = 0;
    {
        platform::LockGuard guard(transferListLock());
        rows = rowCount_;  // the transfers still running; ended rows are only listed
    }
    if (rows > 0) {
        std::string question =
            rows == 1 ? std::string("There is currently one download in progress. Are you sure you want to cancel the "
                                    "download and exit ?")
                      : "There are currently " + std::to_string(rows) +
                            " downloads in progress. Are you sure you want to cancel these downloads and exit ?";
        core::Prompts* prompts = core::prompts();
        if (!prompts ||
            prompts->messageBox(question, core::MsgIcon::None, core::MsgButtons::YesNo) != core::MsgAnswer::Yes) {
            exiting_ = false;
            return;
        }
    }
    saveLayout();
    removeTrayIcon();
    hide();
    actions_.exitProgram(true);
    historySink().detach(this);
    windowOps().detach(this);
    emit exitRequested(0);
    deleteLater();
}

}  // namespace tdv::ui

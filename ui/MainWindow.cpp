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
#include "ui/TransferListView.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QShowEvent>
#include <QSystemTrayIcon>
#include <QTextCursor>
#include <QTimer>

#include <string>

namespace tdv::ui {

MainWindow::MainWindow(bool trayAvailable, core::MenuActions& actions, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::MainWindow>()), actions_(actions), trayAvailable_(trayAvailable) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(size());
    setWindowIcon(appIcon());

    // Each column is as wide as its title (trailing spaces included) plus 15 pixels.
    QTreeWidget* list = ui_->transferList;
    QHeaderView* header = list->header();
    header->setSectionsClickable(false);
    header->setSortIndicatorShown(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(1);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const QFontMetrics metrics = list->fontMetrics();
    for (int i = 0; i < list->columnCount(); ++i)
        header->resizeSection(i, columnWidthFor(metrics, list->headerItem()->text(i)));

    connect(ui_->closeButton, &QPushButton::clicked, this, &MainWindow::accept);
    connect(ui_->clearHistoryButton, &QPushButton::clicked, this, &MainWindow::onClearHistory);
    connect(ui_->findFilesButton, &QPushButton::clicked, this, &MainWindow::OnFindFiles);
    connect(ui_->optionsButton, &QPushButton::clicked, this, &MainWindow::OnOptions);
    connect(ui_->chatButton, &QPushButton::clicked, this, &MainWindow::OnChatButton);

    transferListView_ = std::make_unique<TransferListView>(*this, *ui_->transferList, *ui_->cancelDownloadButton,
                                                           *ui_->chatButton);
    buildTrayMenu();
    historySink().attach(this);
    windowOps().attach(this);
}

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
    tray_->setToolTip(QStringLiteral("Tolvane Dovrel"));
    tray_->setContextMenu(trayMenu_.get());
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick) OnOpen();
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
    platform::LockGuard guard(transferListLock());
    auto* row = new QTreeWidgetItem(columns);
    ui_->transferList->insertTopLevelItem(0, row);
    ++rowCount_;
    return row;
}

void MainWindow::removeTransferRow(QTreeWidgetItem* row) {
    if (!row) return;
    platform::LockGuard guard(transferListLock());
    if (ui_->transferList->indexOfTopLevelItem(row) < 0) return;
    delete row;
    --rowCount_;
}

void MainWindow::appendHistoryText(const QString& text) {
    QPlainTextEdit* log = ui_->historyLog;
    QTextCursor cursor(log->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    log->setTextCursor(cursor);
    log->ensureCursorVisible();
    QScrollBar* bar = log->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void MainWindow::onClearHistory() { ui_->historyLog->clear(); }

void MainWindow::accept() { hide(); }

void MainWindow::reject() { hide(); }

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
    qtSelectedTransfer().capture(transferListView_->selectedSong());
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
    const int rows = ui_->transferList->topLevelItemCount();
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
    removeTrayIcon();
    hide();
    actions_.exitProgram(true);
    historySink().detach(this);
    windowOps().detach(this);
    emit exitRequested(0);
    deleteLater();
}

}  // namespace tdv::ui

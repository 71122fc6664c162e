/*
 * Shows one transfer's progress and lets the user cancel it or close the window. showTransfer()
 * binds a record and enters the view in a shared list, where forEachViewOf() finds it when an
 * event arrives; the destructor takes it out again. Endings either close the window or leave it
 * open with the reason and a Close button. A relayed download also counts down until time runs out
 * or a later event stops it.
 */
#include "ui/CurrentDownloadView.h"

#include "ui_CurrentDownloadView.h"

#include "core/History.h"
#include "transfer/records/TransferRowObserver.h"
#include "transfer/protocol/WireFields.h"
#include "ui/QtText.h"
#include "ui/TransferListView.h"

#include <QPointer>

#include <algorithm>
#include <cstdio>

namespace tdv::ui {

CurrentDownloadView::CurrentDownloadView(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::CurrentDownloadView>()) {
    ui_->setupUi(this);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &CurrentDownloadView::onButton);
    countdownTimer_.setObjectName(QStringLiteral("countdownTimer"));
    countdownTimer_.setInterval(CountdownTimerMs);
    connect(&countdownTimer_, &QTimer::timeout, this, &CurrentDownloadView::onCountdownTick);
}

CurrentDownloadView::~CurrentDownloadView() {
    stopCountdown();
    auto& all = views();
    // A bound view has to leave the list here, or the next event for its record would call a
    // deleted object. For a view that was never bound this erases nothing.
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

std::vector<CurrentDownloadView*>& CurrentDownloadView::views() {
    static std::vector<CurrentDownloadView*> all;
    return all;
}

void CurrentDownloadView::showTransfer(transfer::TransferRef record) {
    // The first record stays for the life of the view; a second call changes nothing, so the view
    // is listed only once.
    if (shownTransfer_) return;
    shownTransfer_ = std::move(record);
    views().push_back(this);
    ui_->fileField->setText(displayText(shownTransfer_->fileName));
    char size[64];
    // Megabytes are decimal: a size text of 3456789 gives "3.5 MB to download".
    std::snprintf(size, sizeof size, "%.1f",
                  static_cast<double>(transfer::decimalValue(shownTransfer_->sizeText)) / 1000000.0);
    ui_->statusField->setText(QString::fromLatin1(size) + QString::fromLatin1(MbToDownloadText));
    if (shownTransfer_->kind == transfer::KindRelayed) {
        countdownTimer_.start();
        countdownRunning_ = true;
    }
}

void CurrentDownloadView::onCountdownTick() {
    // The first tick shows 60 and the sixtieth shows 1; the one after that finds zero and gives
    // up.
    if (countdown_ > 0) {
        char text[96];
        std::snprintf(text, sizeof text, CountdownText, countdown_);
        ui_->timeLeftField->setText(QString::fromLatin1(text));
        --countdown_;
        return;
    }
    // Stopping clears the time-left field, so the new text has to be written afterwards.
    // onTimeLeftText() keeps the same order.
    stopCountdown();
    ui_->timeLeftField->setText(QString::fromLatin1(NotRespondingText));
}

void CurrentDownloadView::stopCountdown() {
    // Progress and percent events call this every time; without the early return each would wipe
    // the time-left text.
    if (!countdownRunning_) return;
    countdownTimer_.stop();
    countdownRunning_ = false;
    ui_->timeLeftField->clear();
}

void CurrentDownloadView::endingMode() {
    confirmCancel_ = false;
    ui_->cancelButton->setText(QString::fromLatin1(CloseText));
}

void CurrentDownloadView::closeFrame() { window()->close(); }

void CurrentDownloadView::setTimeLeft(const QString& text) { ui_->timeLeftField->setText(text); }

void CurrentDownloadView::onButton() {
    if (!confirmCancel_) {
        closeFrame();
        return;
    }
    core::Prompts* prompts = core::prompts();
    // The question runs an event loop of its own, in which the transfer may end and this
    // window close.
    QPointer<CurrentDownloadView> self(this);
    // The view is tested last, after the question has returned: if it was destroyed meanwhile, no
    // member may be touched.
    if (!prompts ||
        prompts->messageBox(CancelQuestion, core::MsgIcon::None, core::MsgButtons::YesNo) != core::MsgAnswer::Yes ||
        !self)
        return;
    // Held across the call: its cancelled event closes this window.
    transfer::TransferRef record = shownTransfer_;
    if (record) record->cancel();
}

void CurrentDownloadView::onTransferStarted() { setTimeLeft(QString::fromLatin1(WaitingForConnectionText)); }

void CurrentDownloadView::onTransferRetrying() { setTimeLeft(QString::fromLatin1(transfer::RetryingText)); }

void CurrentDownloadView::onConnectFailed() {
    setTimeLeft(QString::fromLatin1(transfer::UnableToConnectText));
    endingMode();
}

void CurrentDownloadView::onStatusText() { setTimeLeft(QString::fromLatin1(ViewQueuedText)); }

void CurrentDownloadView::onTimeLeftText(const QString& text) {
    stopCountdown();
    setTimeLeft(text);
}

void CurrentDownloadView::onEnded() {
    stopCountdown();
    closeFrame();
}

void CurrentDownloadView::onProgressText(const QString& text) {
    stopCountdown();
    ui_->statusField->setText(text);
}

void CurrentDownloadView::onInterrupted(const QString& text) {
    setTimeLeft(text);
    endingMode();
}

void CurrentDownloadView::onPercentText(const QString& text) {
    stopCountdown();
    // For "45" the bar moves to 45, the field reads "45%" and the title "45% of" the file name
    // "completed".
    ui_->progressBar->setValue(static_cast<int>(transfer::decimalValue(text.toStdString())));
    ui_->percentField->setText(text + QStringLiteral("%"));
    window()->setWindowTitle(ui_->percentField->text() + QStringLiteral(" of ") + ui_->fileField->text() +
                             QStringLiteral(" completed"));
}

void CurrentDownloadView::onFileNameText(const QString& text) {
    stopCountdown();
    ui_->fileField->setText(text);
}

void CurrentDownloadView::onFileError(const QString& path) {
    // The path is put in by text replacement, not as a printf format, so percent signs in it stay
    // as they are.
    setTimeLeft(QString::fromLatin1(FileNotFoundText).replace(QStringLiteral("%s"), path));
    endingMode();
}

void CurrentDownloadView::onEndedUnseen() { endingMode(); }

}  // namespace tdv::ui

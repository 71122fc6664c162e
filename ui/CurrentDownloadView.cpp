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

CQorvinView::CQorvinView(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::CQorvinView>()) {
    ui_->setupUi(this);
    fitLabelColumn();
    setFixedSize(size());
    connect(ui_->cancelButton, &QPushButton::clicked, this, &CQorvinView::onButton);
    countdownTimer_.setObjectName(QStringLiteral("countdownTimer"));
    countdownTimer_.setInterval(CountdownTimerMs);
    connect(&countdownTimer_, &QTimer::timeout, this, &CQorvinView::onCountdownTick);
}

CQorvinView::~CQorvinView() {
    stopCountdown();
    auto& all = views();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void CQorvinView::fitLabelColumn() {
    // The form's label column was measured for a narrower font than most desktops have: a
    // label keeps its whole text, and the value column (with the form) moves right as far
    // as the widest label needs.
    constexpr int gap = 4;
    int shift = 0;
    for (QLabel* label : {ui_->fileLabel, ui_->statusLabel, ui_->timeLeftLabel}) {
        label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
        shift = std::max(shift, label->geometry().right() + 1 + gap - ui_->fileField->x());
    }
    if (shift <= 0) return;
    for (QLabel* field : {ui_->fileField, ui_->statusField, ui_->timeLeftField})
        field->move(field->x() + shift, field->y());
    resize(width() + shift, height());
}

std::vector<CQorvinView*>& CQorvinView::views() {
    static std::vector<CQorvinView*> all;
    return all;
}

void CQorvinView::showTransfer(HeldSong record) {
    if (shownTransfer_) return;
    shownTransfer_ = std::move(record);
    views().push_back(this);
    ui_->fileField->setText(displayText(shownTransfer_->fileName));
    char size[64];
    std::snprintf(size, sizeof size, "%.1f",
                  static_cast<double>(transfer::decimalValue(shownTransfer_->sizeText)) / 1000000.0);
    ui_->statusField->setText(QString::fromLatin1(size) + QString::fromLatin1(MbToDownloadText));
    if (shownTransfer_->kind == transfer::KindRelayed) {
        countdownTimer_.start();
        countdownRunning_ = true;
    }
}

void CQorvinView::onCountdownTick() {
    if (countdown_ > 0) {
        char text[96];
        std::snprintf(text, sizeof text, CountdownText, countdown_);
        ui_->timeLeftField->setText(QString::fromLatin1(text));
        --countdown_;
        return;
    }
    stopCountdown();
    ui_->timeLeftField->setText(QString::fromLatin1(NotRespondingText));
}

void CQorvinView::stopCountdown() {
    if (!countdownRunning_) return;
    countdownTimer_.stop();
    countdownRunning_ = false;
    ui_->timeLeftField->clear();
}

void CQorvinView::endingMode() {
    confirmCancel_ = false;
    ui_->cancelButton->setText(QString::fromLatin1(CloseText));
}

void CQorvinView::closeFrame() { window()->close(); }

void CQorvinView::setTimeLeft(const QString& text) { ui_->timeLeftField->setText(text); }

void CQorvinView::onButton() {
    if (!confirmCancel_) {
        closeFrame();
        return;
    }
    core::Prompts* prompts = core::prompts();
    // The question runs an event loop of its own, in which the transfer may end and this
    // window close.
    QPointer<CQorvinView> self(this);
    if (!prompts ||
        prompts->messageBox(CancelQuestion, core::MsgIcon::None, core::MsgButtons::YesNo) != core::MsgAnswer::Yes ||
        !self)
        return;
    // Held across the call: its cancelled event closes this window.
    HeldSong record = shownTransfer_;
    if (record) record->cancel();
}

void CQorvinView::onTransferStarted() { setTimeLeft(QString::fromLatin1(WaitingForConnectionText)); }

void CQorvinView::onTransferRetrying() { setTimeLeft(QString::fromLatin1(transfer::RetryingText)); }

void CQorvinView::onConnectFailed() {
    setTimeLeft(QString::fromLatin1(transfer::UnableToConnectText));
    endingMode();
}

void CQorvinView::onStatusText() { setTimeLeft(QString::fromLatin1(ViewQueuedText)); }

void CQorvinView::onTimeLeftText(const QString& text) {
    stopCountdown();
    setTimeLeft(text);
}

void CQorvinView::onEnded() {
    stopCountdown();
    closeFrame();
}

void CQorvinView::onProgressText(const QString& text) {
    stopCountdown();
    ui_->statusField->setText(text);
}

void CQorvinView::onInterrupted(const QString& text) {
    setTimeLeft(text);
    endingMode();
}

void CQorvinView::onPercentText(const QString& text) {
    stopCountdown();
    ui_->progressBar->setValue(static_cast<int>(transfer::decimalValue(text.toStdString())));
    ui_->percentField->setText(text + QStringLiteral("%"));
    window()->setWindowTitle(ui_->percentField->text() + QStringLiteral(" of ") + ui_->fileField->text() +
                             QStringLiteral(" completed"));
}

void CQorvinView::onFileNameText(const QString& text) {
    stopCountdown();
    ui_->fileField->setText(text);
}

void CQorvinView::onFileError(const QString& path) {
    setTimeLeft(QString::fromLatin1(FileNotFoundText).replace(QStringLiteral("%s"), path));
    endingMode();
}

void CQorvinView::onEndedUnseen() { endingMode(); }

}  // namespace tdv::ui

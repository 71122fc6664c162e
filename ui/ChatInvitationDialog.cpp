#include "ui/ChatInvitationDialog.h"

#include "ui_ChatInvitationDialog.h"

#include "ui/AppIcon.h"

namespace tdv::ui {

ChatInvitationDialog::ChatInvitationDialog(const QString& invitationText, int tickMs, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::ChatInvitationDialog>()), text_(invitationText) {
    ui_->setupUi(this);
    // Topmost, so an invitation that arrives while the member works elsewhere is seen.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    // The form's size is the default, grown where the desktop's font needs more room.
    ensurePolished();  // the sizes its style gives the controls
    resize(size().expandedTo(minimumSizeHint()));
    setWindowIcon(appIcon());
    timer_.setInterval(tickMs);
    connect(&timer_, &QTimer::timeout, this, &ChatInvitationDialog::onTick);
    connect(ui_->yesButton, &QPushButton::clicked, this, [this] { done(Yes); });
    connect(ui_->noButton, &QPushButton::clicked, this, [this] { done(No); });
    connect(ui_->noMoreInvitationsButton, &QPushButton::clicked, this, [this] { done(NoMoreInvitations); });
}

ChatInvitationDialog::~ChatInvitationDialog() = default;

void ChatInvitationDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (opened_) return;
    opened_ = true;
    ui_->invitationText->setText(text_);
    timer_.start();
    raise();
    activateWindow();
}

void ChatInvitationDialog::onTick() {
    if (++ticks_ > TickLimit) done(No);
}

void ChatInvitationDialog::done(int result) {
    timer_.stop();
    QDialog::done(result);
}

}  // namespace tdv::ui

/*
 * Shows one invitation and closes with a Result, which the caller reads from exec() or the
 * finished signal. Buttons, the window's close and the tick limit all end in done(), so the timer
 * stops whichever way the dialog goes.
 */
#include "ui/mp3dChatInviteDlg.h"

#include "ui_mp3dChatInviteDlg.h"

#include "ui/AppIcon.h"

namespace tdv::ui {

mp3dChatInviteDlg::mp3dChatInviteDlg(const QString& invitationText, int tickMs, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::mp3dChatInviteDlg>()), text_(invitationText) {
    ui_->setupUi(this);
    // Topmost, so an invitation that arrives while the member works elsewhere is seen.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setFixedSize(size());
    setWindowIcon(appIcon());
    timer_.setInterval(tickMs);
    connect(&timer_, &QTimer::timeout, this, &mp3dChatInviteDlg::onTick);
    connect(ui_->yesButton, &QPushButton::clicked, this, [this] { done(Yes); });
    connect(ui_->noButton, &QPushButton::clicked, this, [this] { done(No); });
    connect(ui_->noMoreInvitationsButton, &QPushButton::clicked, this, [this] { done(NoMoreInvitations); });
}

mp3dChatInviteDlg::~mp3dChatInviteDlg() = default;

void mp3dChatInviteDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown more than once, for example after being hidden; only the first time
    // starts the timer.
    if (opened_) return;
    opened_ = true;
    ui_->invitationText->setText(text_);
    timer_.start();
    raise();
    activateWindow();
}

void mp3dChatInviteDlg::onTick() {
    // Ticks 1 to 600 pass and the 601st closes the dialog.
    if (++ticks_ > TickLimit) done(No);
}

void mp3dChatInviteDlg::done(int result) {
    // Stopped first, so no later tick can answer a second time.
    timer_.stop();
    QDialog::done(result);
}

}  // namespace tdv::ui

/*
 * Asks whether to update and accepts by itself when no answer comes. The first show fills in the
 * question, draws the limit and starts the timer, whose ticks count towards that limit. Buttons
 * and expiry alike end in done(), which stops the timer before the dialog closes.
 */
#include "ui/AutoUpdateDialog.h"

#include "ui_AutoUpdateDialog.h"

#include "core/OpenInBrowser.h"
#include "service/update/UpdateFlow.h"
#include "ui/AppIcon.h"
#include "ui/QtText.h"

#include <mutex>
#include <random>

namespace tdv::ui {

int drawAutoAcceptLimit() {
    static std::mutex mutex;
    static std::mt19937 generator;
    std::lock_guard<std::mutex> guard(mutex);
    // Seeding before each draw ties the result to the clock: two calls that read the same value
    // return the same number.
    generator.seed(static_cast<std::uint32_t>(platform::wallClockSeconds()));
    return std::uniform_int_distribution<int>(5, 14)(generator);
}

AutoUpdateDialog::AutoUpdateDialog(const std::string& prompt, platform::Clock& clock, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::AutoUpdateDialog>()), timer_(clock, AutoUpdateTickMs), prompt_(prompt) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The form's size is the default, grown where the desktop's font needs more room.
    ensurePolished();  // the sizes its style gives the controls
    resize(size().expandedTo(minimumSizeHint()));
    setWindowIcon(appIcon());
    connect(ui_->yesButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->noButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->whatsNewButton, &QPushButton::clicked, this, [this] { OnWhatsNew(); });
    connect(&timer_, &ClockTimer::timeout, this, [this] { OnTimer(); });
}

AutoUpdateDialog::~AutoUpdateDialog() { timer_.stop(); }

void AutoUpdateDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The limit doubles as the opened flag: a draw is at least 5, so zero means not yet shown.
    if (limit_ != 0) return;  // opening happens once
    ui_->promptText->setPlainText(displayText(prompt_));
    limit_ = drawAutoAcceptLimit();
    timer_.start();
}

void AutoUpdateDialog::done(int result) {
    timer_.stop();
    QDialog::done(result);
}

void AutoUpdateDialog::OnTimer() {
    // With a limit of 5, ticks one to five only count and the sixth accepts.
    if (++minutes_ > limit_) accept();
}

void AutoUpdateDialog::OnWhatsNew() { core::OpenInBrowser(service::revisionHistoryAddress()); }

}  // namespace tdv::ui

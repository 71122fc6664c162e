/*
 * Shows a short notice that a timer, started on showing, closes by itself. Enter and the timer
 * both end in reject(), and the dialog then deletes itself, so it must be created with new.
 */
#include "ui/OwnFileDialog.h"

#include "ui_OwnFileDialog.h"

#include "ui/AppIcon.h"

namespace tdv::ui {

OwnFileDialog::OwnFileDialog(const QString& text, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::OwnFileDialog>()) {
    ui_->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    setWindowIcon(appIcon());
    // The history line's own line end is not part of the one line shown.
    QString line = text;
    while (line.endsWith(QChar(u'\n'))) line.chop(1);
    ui_->noticeText->setText(line);
    timer_.setObjectName(QStringLiteral("noticeTimer"));
    timer_.setInterval(TimerMs);
    connect(&timer_, &QTimer::timeout, this, &OwnFileDialog::onTimer);
}

OwnFileDialog::~OwnFileDialog() { timer_.stop(); }

void OwnFileDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    timer_.start();
    raise();
    activateWindow();
}

void OwnFileDialog::onTimer() {
    // The count passes 25 on the 26th tick. It is not reset on showing, so a second show continues
    // the old count.
    if (++ticks_ > MaxTicks) reject();
}

void OwnFileDialog::accept() { reject(); }

}  // namespace tdv::ui

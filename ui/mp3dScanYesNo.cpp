/*
 * Shows a fixed-size prompt and turns its two buttons into the dialog's result, which is all the
 * opener gets; no scan is started here.
 */
#include "ui/mp3dScanYesNo.h"

#include "ui_mp3dScanYesNo.h"

#include "ui/AppIcon.h"

namespace tdv::ui {

mp3dScanYesNo::mp3dScanYesNo(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::mp3dScanYesNo>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    setWindowIcon(appIcon());
    connect(ui_->nextButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->dontScanButton, &QPushButton::clicked, this, &QDialog::reject);
}

mp3dScanYesNo::~mp3dScanYesNo() = default;

}  // namespace tdv::ui

#include "ui/ScanFoldersDialog.h"

#include "ui_ScanFoldersDialog.h"

#include "ui/AppIcon.h"

namespace tdv::ui {

ScanFoldersDialog::ScanFoldersDialog(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::ScanFoldersDialog>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The form's size is the default, grown where the desktop's font needs more room.
    ensurePolished();  // the sizes its style gives the controls
    resize(size().expandedTo(minimumSizeHint()));
    setWindowIcon(appIcon());
    connect(ui_->nextButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->dontScanButton, &QPushButton::clicked, this, &QDialog::reject);
}

ScanFoldersDialog::~ScanFoldersDialog() = default;

}  // namespace tdv::ui

#include "ui/NewVersionDialog.h"

#include "ui_NewVersionDialog.h"

#include "ui/AppIcon.h"

#include <QCloseEvent>

namespace tdv::ui {

NewVersionDialog::NewVersionDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::NewVersionDialog>()) {
    ui_->setupUi(this);
    // A title without a close button: nothing but the update ends it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // The form's size is the default, grown where the desktop's font needs more room.
    ensurePolished();  // the sizes its style gives the controls
    resize(size().expandedTo(minimumSizeHint()));
    setWindowIcon(appIcon());
}

NewVersionDialog::~NewVersionDialog() = default;

void NewVersionDialog::closeEvent(QCloseEvent* event) { event->ignore(); }

void NewVersionDialog::finish() {
    hide();
    deleteLater();
}

}  // namespace tdv::ui

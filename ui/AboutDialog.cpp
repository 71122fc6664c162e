#include "ui/AboutDialog.h"

#include "ui_AboutDialog.h"

#include "platform/Deployment.h"
#include "service/http/ServiceRequest.h"
#include "ui/AppIcon.h"
#include "ui/QtText.h"

namespace tdv::ui {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::AboutDialog>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The form's size is the default, grown where the desktop's font needs more room.
    ensurePolished();  // the sizes its style gives the controls
    resize(size().expandedTo(minimumSizeHint()));
    setWindowIcon(appIcon());
    ui_->iconLabel->setPixmap(appIcon().pixmap(32, 32));
    ui_->versionLabel->setText(QStringLiteral("Tolvane Dovrel (TM) Version ") +
                              QString::fromLatin1(service::ProgramVersion) + QStringLiteral("a"));
    ui_->noticeEdit->setPlainText(displayText(platform::deployment()->AboutNotice));
    connect(ui_->okButton, &QPushButton::clicked, this, &QDialog::accept);
}

AboutDialog::~AboutDialog() = default;

}  // namespace tdv::ui

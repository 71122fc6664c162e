#include "ui/OwnFilePrompt.h"

#include "ui/AppIcon.h"
#include "ui/QtText.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace tdv::ui {

void OwnFilePrompt::start(const std::string& text) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, [copy = displayText(text)] { open(copy); }, Qt::QueuedConnection);
}

QMessageBox* OwnFilePrompt::open(const QString& text) {
    // The history line's own line end is not part of the one line shown.
    QString line = text;
    while (line.endsWith(QChar(u'\n'))) line.chop(1);
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Tolvane Dovrel"), line, QMessageBox::Ok);
    box->setObjectName(QStringLiteral("ownFileMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);  // the ticket's thread and other windows go on
    box->setWindowIcon(appIcon());
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}

}  // namespace tdv::ui

#include "ui/OwnFilePrompt.h"

#include "ui/OwnFileDialog.h"
#include "ui/QtText.h"

#include <QCoreApplication>

namespace tdv::ui {

void OwnFilePrompt::start(const std::string& text) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, [copy = displayText(text)] { open(copy); }, Qt::QueuedConnection);
}

OwnFileDialog* OwnFilePrompt::open(const QString& text) {
    auto* dialog = new OwnFileDialog(text);
    dialog->show();
    return dialog;
}

}  // namespace tdv::ui

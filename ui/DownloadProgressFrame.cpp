#include "ui/DownloadProgressFrame.h"

#include "ui/AppIcon.h"
#include "ui/CurrentDownloadView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace tdv::ui {

DownloadProgressFrame::DownloadProgressFrame() : QWidget(nullptr, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("DownloadProgressFrame"));
    setWindowTitle(QStringLiteral("Downloading"));
    // No maximise button: a small window the user may widen for a long name, never below
    // what its texts need.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(appIcon());
    view_ = new CurrentDownloadView(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    // The form's size is the default; opened in the middle of the screen, not at its corner.
    resize(view_->size().expandedTo(minimumSizeHint()));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect placed(QPoint(0, 0), size());
        placed.moveCenter(screen->availableGeometry().center());
        move(placed.topLeft());
    }
}

}  // namespace tdv::ui

#include "ui/DownloadProgressFrame.h"

#include "ui/AppIcon.h"
#include "ui/CurrentDownloadView.h"

#include <QVBoxLayout>

namespace tdv::ui {

DownloadProgressFrame::DownloadProgressFrame() : QWidget(nullptr, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("DownloadProgressFrame"));
    setWindowTitle(QStringLiteral("Downloading"));
    // No maximise button and no sizing: the frame keeps the size of its view.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(appIcon());
    setGeometry(0, 0, 400, 400);
    view_ = new CurrentDownloadView(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    // The frame fits the form exactly.
    setFixedSize(view_->size());
    move(0, 0);
}

}  // namespace tdv::ui

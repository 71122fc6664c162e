#include "ui/DownloadProgressWindow.h"

#include "ui/CurrentDownloadView.h"

namespace tdv::ui {

DownloadProgressFrame* DownloadProgressWindow::open(transfer::TransferRef record) {
    auto* frame = new DownloadProgressFrame;
    frame->view().showTransfer(std::move(record));
    frame->show();
    return frame;
}

}  // namespace tdv::ui

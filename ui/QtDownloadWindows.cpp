/*
 * Runs the download flow's prompts and opens its progress display. The two questions go through
 * callOnGuiThread with a fallback answer that means refusal, while showDownload only posts its
 * work and returns. The folder of an accepted save-as is remembered for the next one.
 */
#include "ui/QtDownloadWindows.h"

#include "ui/MainWindow.h"
#include "ui/CurrentDownloadViewObserver.h"
#include "ui/DownloadProgressWindow.h"
#include "ui/GuiThread.h"
#include "transfer/records/TransferRef.h"
#include "ui/QtTransferList.h"
#include "ui/TransferListView.h"
#include "ui/OverwriteOrResumeDialog.h"
#include "ui/SaveAsDialog.h"
#include "ui/OwnFilePrompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tdv::ui {

using transfer::TransferRecord;

std::optional<transfer::DownloadWindows::SaveAsAnswer> QtDownloadWindows::askSaveAs(const std::string& fileName,
                                                                                     const std::string& filter,
                                                                                     const std::string& downloadFolder) {
    using Answer = std::optional<SaveAsAnswer>;
    // The lambda may capture by reference because the caller blocks until it has run. Cancelling,
    // an empty path and the fallback all come back as nullopt.
    return callOnGuiThread(
        [&]() -> Answer {
            QString start = lastFolder_;
            if (start.isEmpty() || !QFileInfo(start).isDir()) start = QFile::decodeName(QByteArray::fromStdString(downloadFolder));
            if (start.isEmpty() || !QFileInfo(start).isDir()) start = QDir::homePath();
            SaveAsDialog dialog(fileName, filter, start);
            if (dialog.exec() != QDialog::Accepted) return std::nullopt;
            const std::string path = dialog.chosenPath();
            if (path.empty()) return std::nullopt;
            // Only an accepted path gets here, so cancelling keeps the earlier folder. Choosing
            // /music/a.mp3 stores /music.
            lastFolder_ = QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).absolutePath();
            return SaveAsAnswer{path, dialog.dontAskAgain()};
        },
        Answer());
}

bool QtDownloadWindows::askOverwrite(const std::string& targetPath, TransferRecord& record) {
    return callOnGuiThread(
        [&] {
            OverwriteOrResumeDialog dialog(targetPath, record);
            return dialog.exec() == QDialog::Accepted;
        },
        false);
}

void QtDownloadWindows::showSelfDownloadNotice(const std::string& text) { OwnFilePrompt::start(text); }

void QtDownloadWindows::showDownload(TransferRecord& record) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // The posted call can run after this function has returned, so it carries its own TransferRef
    // instead of the caller's reference.
    transfer::TransferRef held(record);
    QMetaObject::invokeMethod(
        app,
        [held] {
            // The view is looked up when the call runs, not when it is posted, since the main
            // window may have come or gone in between. A hidden main window counts like a missing
            // one: the download gets its own progress window.
            TransferListView* list = qtTransferList().view();
            if (list && list->window().isVisible())
                list->window().OnOpen();
            else
                DownloadProgressWindow::open(held);
        },
        Qt::QueuedConnection);
    // After the window is posted, so that every event it should show comes after it.
    currentDownloadObserver().follow(record);
}

QtDownloadWindows& qtDownloadWindows() {
    static QtDownloadWindows windows;
    return windows;
}

}  // namespace tdv::ui

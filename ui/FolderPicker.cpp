/*
 * Fills a dialog with a tree of folders and turns the selected row into a path. Selection changes
 * run onSelectionChanged, which refreshes the status line and the OK button from selectedPath.
 * chosenFolder reads the same selection again after the dialog has ended, so it must be called
 * while the picker still exists.
 */
#include "ui/FolderPicker.h"

#include "ui_FolderPicker.h"

#include "ui/AppIcon.h"
#include "ui/QtText.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>

namespace tdv::ui {

FolderPicker::FolderPicker(QWidget* owner)
    : QDialog(owner), ui_(std::make_unique<Ui::FolderPicker>()), model_(new QFileSystemModel(this)) {
    ui_->setupUi(this);
    setWindowIcon(appIcon());
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    model_->setRootPath(QDir::rootPath());
    QTreeView* tree = ui_->folderTree;
    tree->setModel(model_);
    // Column 0 holds the name; the loop starts at 1 to hide the size, type and date columns.
    for (int column = 1; column < model_->columnCount(); ++column) tree->hideColumn(column);
    tree->setSortingEnabled(true);
    tree->sortByColumn(0, Qt::AscendingOrder);
    // The home folder is opened to, not chosen: the picker starts with no folder selected.
    tree->scrollTo(model_->index(QDir::homePath()));
    // setModel creates the selection model, so these connections must come after it.
    connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this, &FolderPicker::onSelectionChanged);
    connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this, &FolderPicker::onSelectionChanged);
    connect(ui_->okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

FolderPicker::~FolderPicker() = default;

QString FolderPicker::statusLineFor(const QString& path) {
    // A path of 35 characters is returned whole; one of 36 becomes 38 characters long with the
    // dots.
    if (path.size() <= StatusLineLength) return path;
    return path.left(StatusLineLength) + QStringLiteral("...");
}

QString FolderPicker::selectedPath() const {
    const QModelIndexList rows = ui_->folderTree->selectionModel()->selectedRows();
    if (rows.isEmpty()) return {};
    const QString path = model_->filePath(rows.front());
    // The disk is asked again, so a folder deleted since it was listed gives an empty path.
    return QFileInfo(path).isDir() ? path : QString();
}

bool FolderPicker::selectFolder(const QString& path) {
    const QModelIndex index = model_->index(path);
    if (!index.isValid() || !model_->isDir(index)) return false;
    ui_->folderTree->setCurrentIndex(index);
    ui_->folderTree->scrollTo(index);
    return true;
}

void FolderPicker::onSelectionChanged() {
    const QString path = selectedPath();
    ui_->statusLabel->setText(statusLineFor(path));
    ui_->okButton->setEnabled(!path.isEmpty());
}

std::optional<std::string> FolderPicker::chosenFolder() const {
    // The selection survives a Cancel, so the dialog's result has to be tested first.
    if (result() != QDialog::Accepted) return std::nullopt;
    const QString path = selectedPath();
    if (path.isEmpty()) return std::nullopt;
    return localBytes(QDir::toNativeSeparators(path));
}

}  // namespace tdv::ui

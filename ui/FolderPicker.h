#pragma once
// The folder picker of the options dialog: a tree of the machine's folders under the
// text "Current Selection", with a status line showing the selected folder. It starts
// with nothing chosen, and OK is offered only while a folder is selected.
#include <QDialog>
#include <QString>

#include <memory>
#include <optional>
#include <string>

class QFileSystemModel;

namespace Ui {
class FolderPicker;
}

namespace tdv::ui {

class FolderPicker : public QDialog {
    Q_OBJECT
public:
    explicit FolderPicker(QWidget* owner = nullptr);
    ~FolderPicker() override;

    // The confirmed folder, once the dialog ended with OK.
    std::optional<std::string> chosenFolder() const;
    // Selects the folder as a click would; false when it is no folder.
    bool selectFolder(const QString& path);
    QString selectedPath() const;  // empty while nothing is selected

    // The status line for a selected path: its first 35 characters, then "..." when longer.
    static QString statusLineFor(const QString& path);
    static constexpr int StatusLineLength = 35;

private:
    void onSelectionChanged();

    std::unique_ptr<Ui::FolderPicker> ui_;
    QFileSystemModel* model_;
};

}  // namespace tdv::ui

#pragma once
// The first-run scan prompt: "Next >" accepts, the other button or closing rejects.
#include <QDialog>

#include <memory>

namespace Ui {
class ScanFoldersDialog;
}

namespace tdv::ui {

class ScanFoldersDialog : public QDialog {
    Q_OBJECT
public:
    explicit ScanFoldersDialog(QWidget* parent = nullptr);
    ~ScanFoldersDialog() override;

private:
    std::unique_ptr<Ui::ScanFoldersDialog> ui_;
};

}  // namespace tdv::ui

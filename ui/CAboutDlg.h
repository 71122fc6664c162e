#pragma once
// The About box: program name and version, and the deployment's notice text.
#include <QDialog>

#include <memory>

namespace Ui {
class CAboutDlg;
}

namespace tdv::ui {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

private:
    std::unique_ptr<Ui::CAboutDlg> ui_;
};

}  // namespace tdv::ui

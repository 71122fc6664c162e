#pragma once
// The About box: program name and version, and the deployment's notice text.
#include <QDialog>

#include <memory>

namespace Ui {
class AboutDialog;
}

namespace tdv::ui {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

private:
    std::unique_ptr<Ui::AboutDialog> ui_;
};

}  // namespace tdv::ui

#pragma once
// The first-run scan prompt: "Next >" accepts, the other button or closing rejects.
#include <QDialog>

#include <memory>

namespace Ui {
class mp3dScanYesNo;
}

namespace tdv::ui {

class mp3dScanYesNo : public QDialog {
    Q_OBJECT
public:
    explicit mp3dScanYesNo(QWidget* parent = nullptr);
    ~mp3dScanYesNo() override;

private:
    std::unique_ptr<Ui::mp3dScanYesNo> ui_;
};

}  // namespace tdv::ui

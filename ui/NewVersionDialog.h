#pragma once
// The notice shown while the new version downloads. It has no buttons, and Enter,
// Escape and the window's close do nothing: it stays until the update ends the process,
// or until finish() takes it away when the update did not.
#include <QDialog>

#include <memory>

namespace Ui {
class NewVersionDialog;
}

namespace tdv::ui {

class NewVersionDialog : public QDialog {
    Q_OBJECT
public:
    explicit NewVersionDialog(QWidget* parent = nullptr);
    ~NewVersionDialog() override;

    void accept() override {}
    void reject() override {}
    void finish();  // hides it and deletes it once the GUI thread is back in its loop

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::NewVersionDialog> ui_;
};

}  // namespace tdv::ui

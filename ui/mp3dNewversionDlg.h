#pragma once
// The notice shown while the new version downloads. It has no buttons, and Enter,
// Escape and the window's close do nothing: it stays until the update ends the process,
// or until finish() takes it away when the update did not.
#include <QDialog>

#include <memory>

namespace Ui {
class mp3dNewversionDlg;
}

namespace tdv::ui {

class mp3dNewversionDlg : public QDialog {
    Q_OBJECT
public:
    explicit mp3dNewversionDlg(QWidget* parent = nullptr);
    ~mp3dNewversionDlg() override;

    void accept() override {}
    void reject() override {}
    void finish();  // hides it and deletes it once the GUI thread is back in its loop

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::mp3dNewversionDlg> ui_;
};

// The notice's own "user-interface thread": start() opens the notice on the GUI thread
// and does not wait; finish() takes an open one away. Callable from any thread.
class mp3dNvProcess {
public:
    static void start();
    static void finish();
};

}  // namespace tdv::ui

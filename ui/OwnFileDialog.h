#pragma once
// The self-download notice: one line of text that closes itself after about 2.6 seconds
// (above 25 ticks of its 100 ms timer 111). Enter acts as Cancel; Cancel closes it. Several
// may be open at once; each is deleted when it closes.
#include <QDialog>
#include <QTimer>

#include <memory>
#include <string>

namespace Ui {
class OwnFileDialog;
}

namespace tdv::ui {

class OwnFileDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr int TimerId = 111;
    static constexpr int TimerMs = 100;
    static constexpr int MaxTicks = 25;

    explicit OwnFileDialog(const QString& text, QWidget* parent = nullptr);
    ~OwnFileDialog() override;

    int ticks() const { return ticks_; }
    QTimer& timer() { return timer_; }
    void onTimer();
    void accept() override;  // Enter: as Cancel

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::OwnFileDialog> ui_;
    QTimer timer_;
    int ticks_ = 0;
};

}  // namespace tdv::ui

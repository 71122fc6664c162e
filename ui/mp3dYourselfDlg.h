#pragma once
// The self-download notice: one line of text that closes itself after about 2.6 seconds
// (above 25 ticks of its 100 ms timer 111). Enter acts as Cancel; Cancel closes it. Several
// may be open at once; each is deleted when it closes.
#include <QDialog>
#include <QTimer>

#include <memory>
#include <string>

namespace Ui {
class mp3dYourselfDlg;
}

namespace tdv::ui {

class mp3dYourselfDlg final : public QDialog {
    Q_OBJECT
public:
    static constexpr int TimerId = 111;
    static constexpr int TimerMs = 100;
    static constexpr int MaxTicks = 25;

    explicit mp3dYourselfDlg(const QString& text, QWidget* parent = nullptr);
    ~mp3dYourselfDlg() override;

    int ticks() const { return ticks_; }
    QTimer& timer() { return timer_; }
    void onTimer();
    void accept() override;  // Enter: as Cancel

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::mp3dYourselfDlg> ui_;
    QTimer timer_;
    int ticks_ = 0;
};

// Opens the notice with a text on the GUI thread; from any thread, without waiting.
class mp3dYsProcess {
public:
    static void start(const std::string& text);
    static mp3dYourselfDlg* open(const QString& text);  // GUI thread
};

}  // namespace tdv::ui

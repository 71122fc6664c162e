#pragma once
// The chat invitation: Yes joins the room, No (or closing) declines, and "I don't want
// to be invited to chat" declines for good. Left unanswered it closes itself as No
// after 600 ticks of its timer. It stays on top of other windows.
#include <QDialog>
#include <QTimer>

#include <memory>

namespace Ui {
class ChatInvitationDialog;
}

namespace tdv::ui {

class ChatInvitationDialog : public QDialog {
    Q_OBJECT
public:
    // The results it closes with.
    enum Result { No = QDialog::Rejected, Yes = QDialog::Accepted, NoMoreInvitations = 2 };
    static constexpr int TickLimit = 600;

    // tickMs: the timer's period, 1000 ms of program time.
    explicit ChatInvitationDialog(const QString& invitationText, int tickMs = 1000, QWidget* parent = nullptr);
    ~ChatInvitationDialog() override;

    int ticks() const { return ticks_; }
    const QTimer& timer() const { return timer_; }

public slots:
    void onTick();  // one timer tick

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    std::unique_ptr<Ui::ChatInvitationDialog> ui_;
    QString text_;
    QTimer timer_;
    int ticks_ = 0;
    bool opened_ = false;
};

}  // namespace tdv::ui

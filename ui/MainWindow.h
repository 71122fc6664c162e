#pragma once
// The main window: the transfer list, the history log and the program's commands,
// with the notification-area icon and its menu. It hides instead of closing;
// only OnExit ends it.
#include "core/UiInterfaces.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <memory>

class QMenu;
class QSystemTrayIcon;
class QTreeWidgetItem;

namespace Ui {
class MainWindow;
}

namespace tdv::ui {

class AboutDialog;
class OptionsDialog;
class TransferListView;

class MainWindow : public QDialog {
    Q_OBJECT
public:
    // trayAvailable: whether a notification area exists. Without one the window never
    // hides itself at start, since nothing could bring it back.
    MainWindow(bool trayAvailable, core::MenuActions& actions, QWidget* parent = nullptr);
    ~MainWindow() override;

    void addTrayIcon();
    void removeTrayIcon();
    QSystemTrayIcon* trayIcon() const { return tray_; }
    QMenu* trayMenu() const { return trayMenu_.get(); }

    // Transfer list rows, GUI thread only; each change is made under transferListLock.
    QTreeWidgetItem* insertTransferRow(const QStringList& columns);  // at the top
    void removeTransferRow(QTreeWidgetItem* row);
    // Any thread, with transferListLock held.
    int transferRowCountLocked() const { return rowCount_; }

    // GUI thread: the end of the history log gets the text and is scrolled into view.
    void appendHistoryText(const QString& text);

    static int columnWidthFor(const QFontMetrics& metrics, const QString& title);

    // The transfer records' rows, their countdown and Cancel Download.
    TransferListView& transferListView() const { return *transferListView_; }

signals:
    // OnExit has run the exit steps; the process is to end with this status.
    void exitRequested(int status);

public slots:
    virtual void OnOptions();
    virtual void OnExit();
    virtual void OnFindFiles();
    virtual void OnAbout();
    virtual void OnOpen();
    void OnChatButton();

protected:
    void accept() override;
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildTrayMenu();
    void onClearHistory();

    std::unique_ptr<Ui::MainWindow> ui_;
    core::MenuActions& actions_;
    bool trayAvailable_;
    bool firstSize_ = true;
    bool exiting_ = false;
    int rowCount_ = 0;  // guarded by transferListLock
    QSystemTrayIcon* tray_ = nullptr;
    std::unique_ptr<QMenu> trayMenu_;
    QPointer<AboutDialog> about_;
    QPointer<OptionsDialog> options_;
    std::unique_ptr<TransferListView> transferListView_;
};

}  // namespace tdv::ui

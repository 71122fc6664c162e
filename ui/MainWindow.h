#pragma once
// The main window: the transfer list, the history log and the program's commands,
// with the notification-area icon and its menu. It hides instead of closing;
// only OnExit ends it.
#include "core/UiInterfaces.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <vector>

class QKeyEvent;
class QMenu;
class QSystemTrayIcon;
class QTreeWidgetItem;

namespace Ui {
class MainWindow;
}

namespace tdv::core {
class SettingsStore;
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

    // With a tray: the running instance starts in the notification area only, the window
    // unshown (its contents are built when it is first shown or a transfer is listed).
    void startInNotificationArea();

    void addTrayIcon();
    void removeTrayIcon();
    QSystemTrayIcon* trayIcon() const { return tray_; }
    QMenu* trayMenu() const { return trayMenu_.get(); }

    // Transfer list rows, GUI thread only; each change is made under transferListLock.
    // Running rows are counted for other threads; a row whose transfer ended stays listed.
    QTreeWidgetItem* insertTransferRow(const QStringList& columns);  // at the top, running
    void insertTransferItem(QTreeWidgetItem* item, bool atTop, bool running);
    void transferRowEnded();  // its transfer ended; the row stays
    // Widens a column to the row's text, unless the user has sized that column.
    void fitColumnTo(QTreeWidgetItem* item, int column);
    void removeTransferRow(QTreeWidgetItem* row, bool running = true);
    // Any thread, with transferListLock held: the rows whose transfer runs.
    int transferRowCountLocked() const { return rowCount_; }

    // The notification area's tip: the program's name, and while transfers run their
    // number and summed speeds.
    QString trayToolTip() const { return trayTip_; }

    // GUI thread: the end of the history log gets the text and is scrolled into view.
    void appendHistoryText(const QString& text);

    static int columnWidthFor(const QFontMetrics& metrics, const QString& title);

    // Restores the window's place and size and the list's column widths kept by an earlier
    // run, and keeps them there whenever the window hides or the program exits.
    void keepLayoutIn(core::SettingsStore& store);
    void saveLayout();

    // The transfer records' rows, their countdown and Cancel Download; builds the
    // window's contents when they are not there yet. GUI thread only.
    TransferListView& transferListView();
    bool contentsBuilt() const { return contentsBuilt_; }

signals:
    // OnExit has run the exit steps; the process is to end with this status.
    void exitRequested(int status);
    // A message shown in the notification area (desktops show it as a notification).
    void trayMessageShown(const QString& title, const QString& text);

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
    void setVisible(bool visible) override;

private:
    void buildContents();
    void restoreLayout();
    void insertHistory(const QString& stamped);
    void buildTrayMenu();
    void onClearHistory();
    void updateTrayToolTip();
    void showTrayMessage(bool completed, const QString& fileName, const QString& text);
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    std::unique_ptr<Ui::MainWindow> ui_;
    core::MenuActions& actions_;
    bool trayAvailable_;
    bool firstSize_ = true;
    bool contentsBuilt_ = false;
    QString pendingHistory_;  // stamped history lines written before the contents existed
    bool exiting_ = false;
    int rowCount_ = 0;  // guarded by transferListLock
    QSystemTrayIcon* tray_ = nullptr;
    std::unique_ptr<QMenu> trayMenu_;
    QPointer<AboutDialog> about_;
    QPointer<OptionsDialog> options_;
    std::unique_ptr<TransferListView> transferListView_;
    QString trayTip_;
    core::SettingsStore* layoutStore_ = nullptr;
    std::vector<bool> userSizedColumns_;
    bool sizingColumns_ = false;
};

}  // namespace tdv::ui

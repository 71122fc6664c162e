// With a notification area the main window starts unshown and builds its contents only
// when it is first shown or a transfer is listed: nothing written or listed before that
// is lost, and the layout kept by an earlier run stays until the window was really shown.
#include "core/History.h"
#include "core/Settings.h"
#include "platform/RegistryStore.h"
#include "support/FakeUi.h"
#include "support/NoMenuActions.h"
#include "support/TempDir.h"
#include "transfer/records/TransferRecord.h"
#include "transfer/records/TransferRef.h"
#include "ui/MainWindow.h"
#include "ui/QtHistorySink.h"
#include "ui/QtTransferList.h"
#include "ui/QtWindowOps.h"
#include "ui/TransferListView.h"
#include "UiTestSupport.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSizeGrip>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <thread>

namespace tdv {
namespace {

// Drives a main window that was put in the notification area before anything showed it, and checks
// what survives until it opens. The fixture installs the window's history sink and fake prompts as
// the process-wide ones in core. Text goes in through core::appendHistory and rows through
// ui::qtTransferList, partly from worker threads, and both are read back from child widgets found
// by object name. Those widgets do not exist until the contents are built, so contentsBuilt is
// checked before they are used. The last test passes one settings store through several windows to
// follow a layout from run to run.
class ExitCounted : public test::NoMenuActions {
public:
    // Only counts, so the test keeps running after OnExit and can tell one request from two.
    void exitProgram(bool) override { ++exits; }
    int exits = 0;
};

class UnshownMainWindowTest : public ::testing::Test {
protected:
    // The window exists before the sink is installed, so the first text a test writes already has
    // a window to go to.
    void SetUp() override {
        window = new ui::MainWindow(/*trayAvailable=*/true, actions);
        window->startInNotificationArea();
        core::setHistorySink(&ui::historySink());
        core::setPrompts(&prompts);
    }
    // Goes in the reverse order: the window is deleted while the sink and prompts are still
    // installed, and the global pointers are cleared last. prompts is a member of the fixture, so
    // core would otherwise keep a pointer to a destroyed object.
    void TearDown() override {
        delete window.data();
        QApplication::processEvents();  // updates still on their way give their records back
        core::setPrompts(nullptr);
        core::setHistorySink(nullptr);
    }

    // findChild gives null when no such widget exists, which the tests also use as a sign that the
    // contents are not built.
    QPlainTextEdit* log() { return window->findChild<QPlainTextEdit*>(QStringLiteral("historyLog")); }
    QTreeWidget* list() { return window->findChild<QTreeWidget*>(QStringLiteral("transferList")); }
    // Visibility is read after two rounds of events, so a window that opens and is then hidden by
    // a queued event counts as not opened.
    bool openedAndSettled() {
        window->OnOpen();
        QApplication::processEvents();
        QApplication::processEvents();
        return window->isVisible();
    }

    ExitCounted actions;
    // Does not own the window; TearDown deletes it while actions, which the window was given, is
    // still alive.
    QPointer<ui::MainWindow> window;
    test::FakePrompts prompts;
};

TEST_F(UnshownMainWindowTest, HistoryWrittenBeforeTheFirstShowIsThereStampedWhenItOpens) {
    core::appendHistory("Initializing\r\n");
    // The GUI thread is blocked in join here, so appendHistory has to return without needing it; a
    // call that waited for the GUI thread would hang.
    std::thread([] {
        core::appendHistory("Connecting to Tolvane Server...\r\n");
        core::appendHistory("You are ");  // one line written in two parts
        core::appendHistory("Sharing 0 Files\r\n");
    }).join();
    QCoreApplication::sendPostedEvents();  // the texts reach the window
    EXPECT_FALSE(window->contentsBuilt()) << "history alone builds nothing";
    EXPECT_EQ(log(), nullptr);
    EXPECT_FALSE(window->isVisible());

    EXPECT_FALSE(window->isSizeGripEnabled());

    ASSERT_TRUE(openedAndSettled()) << "the first Open shows the window and it stays shown";
    ASSERT_TRUE(window->contentsBuilt());
    ASSERT_NE(log(), nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tolvane Dovrel"));
    EXPECT_TRUE(window->isSizeGripEnabled()) << "built with its size grip";
    QSizeGrip* grip = window->findChild<QSizeGrip*>();
    ASSERT_NE(grip, nullptr);
    EXPECT_TRUE(grip->isVisible());
    const QString text = log()->toPlainText();
    // Only a stamp at the start of a line is stripped. If the second part of "You are " got its
    // own time, "12:00:01 Sharing 0 Files" would stay in the middle of the line and the comparison
    // would fail. The "\r\n" endings are expected as single line breaks.
    EXPECT_EQ(test::historyWithoutTimes(text),
              QStringLiteral("Initializing\nConnecting to Tolvane Server...\nYou are Sharing 0 Files\n"));
    const QRegularExpression stamped(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d \\S"));
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(stamped.match(line).hasMatch()) << line.toStdString() << ": one time stamp at each line's start";

    core::appendHistory("Logging out\r\n");  // after the show, straight into the log
    ASSERT_TRUE(test::processEventsUntil([&] { return test::historyWithoutTimes(log()->toPlainText()).endsWith("Logging out\n"); }));
}

TEST_F(UnshownMainWindowTest, ATransferListedBeforeTheFirstShowIsInTheListWhenItOpens) {
    // The fields are separated by question marks; the second one, early.mp3, is the text expected
    // in column 0 of the row.
    transfer::TransferRef held(transfer::TransferRecord::fromTicketEntry(
        1, "music?early.mp3?10.0.0.7?6699?4096?x?42?44100?128"));
    ASSERT_TRUE(held.get());
    EXPECT_FALSE(ui::windowOps().hasListedTransfers());
    std::thread([&] { ui::qtTransferList().addTransferRow(*held.get()); }).join();
    // The row is added from a worker and turns up through the GUI thread's events, hence the
    // polling. contentsBuilt comes first so that the list view is not asked for before it is
    // there.
    ASSERT_TRUE(test::processEventsUntil([&] {
        return window->contentsBuilt() && window->transferListView().rowOf(*held.get()) != nullptr;
    }));
    EXPECT_FALSE(window->isVisible()) << "listing a transfer does not show the window";
    EXPECT_TRUE(ui::windowOps().hasListedTransfers());

    ASSERT_TRUE(openedAndSettled());
    ASSERT_NE(list(), nullptr);
    // Exactly one row: opening the window must not list the same transfer again.
    ASSERT_EQ(list()->topLevelItemCount(), 1);
    EXPECT_EQ(list()->topLevelItem(0)->text(0), QStringLiteral("early.mp3"));
}

TEST_F(UnshownMainWindowTest, AWindowNeverShownLeavesTheKeptLayoutAndShowsItWhenOpened) {
    test::TempDir dir;
    core::SettingsEnvironment env;
    env.programFolder = dir.path();
    // The registry root lies inside the temporary folder, so the layout values stay within this
    // test.
    env.registryRoot = dir.file("registry");
    ASSERT_TRUE(platform::RegistryKey(env.registryRoot, core::SettingsKeyPath).create());
    core::SettingsStore store(env);
    {
        // Plays the earlier run. Events are processed after opening so that the new sizes are set
        // on a window that has settled, and the block ends this window's life before the stored
        // value is read.
        ui::MainWindow earlier(false, actions);
        earlier.keepLayoutIn(store);
        earlier.OnOpen();
        QApplication::processEvents();
        earlier.resize(900, 600);
        earlier.findChild<QTreeWidget*>(QStringLiteral("transferList"))->header()->resizeSection(0, 321);
        QApplication::processEvents();
        earlier.hide();
    }
    const auto kept = store.ReadWindowValue("MainWindowGeometry");
    // Without a stored value the later comparison could match nothing with nothing and prove no
    // point.
    ASSERT_TRUE(kept);

    window->keepLayoutIn(store);
    QSignalSpy exited(window.data(), &ui::MainWindow::exitRequested);
    window->OnExit();  // from the tray, the window never shown
    EXPECT_EQ(actions.exits, 1);
    EXPECT_EQ(exited.count(), 1);
    EXPECT_FALSE(window->contentsBuilt()) << "Exit builds nothing";
    EXPECT_EQ(store.ReadWindowValue("MainWindowGeometry"), kept) << "an unshown window saves no layout";

    // Plays the next run with the same store, handed over before OnOpen because opening builds the
    // contents and applies the layout. The 900 by 600 size and the 321 wide first column set in
    // the earlier window must both come back.
    ui::MainWindow later(/*trayAvailable=*/true, actions);
    later.startInNotificationArea();
    later.keepLayoutIn(store);
    later.OnOpen();
    QApplication::processEvents();
    EXPECT_TRUE(later.isVisible());
    EXPECT_EQ(later.size(), QSize(900, 600)) << "the kept size, applied when the contents are built";
    EXPECT_EQ(later.findChild<QTreeWidget*>(QStringLiteral("transferList"))->header()->sectionSize(0), 321);
}

}  // namespace
}  // namespace tdv

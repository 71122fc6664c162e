/*
 * Drives a real main window with counted actions and scripted prompts, and checks what a user
 * would see: layout, transfer rows, history log, tray and exit. Each test gets a new window from
 * the fixture, which also installs the global history sink and prompts and takes them away again.
 * Clicks and menu actions end in the counters of the actions object, while history text travels
 * through the global sink and reaches the log when events are processed. Tests that append text
 * therefore wait for events before they read the log. The window is held by a QPointer, so tests
 * may delete it, or let the exit destroy it, and still ask whether it exists.
 */
#include "core/CommandChannel.h"
#include "core/History.h"
#include "support/TempDir.h"
#include "platform/RegistryStore.h"
#include "core/Settings.h"
#include "core/Startup.h"
#include "support/FakeUi.h"
#include "ui/MainWindow.h"
#include "ui/QtHistorySink.h"
#include "ui/QtWindowOps.h"
#include "UiTestSupport.h"

#include <QAction>
#include <QTest>
#include <QGroupBox>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTreeWidget>
#include "support/NoMenuActions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tdv {
namespace {

// Converts dialog units to pixels, 1.5 across and 1.625 down, rounded to the nearest pixel. The
// default 369 x 277 gives 553.5 and 450.125, so 554 x 450. Adding 0.5 before the cast rounds
// correctly for values from zero up, which is what the tests pass.
QRect fromDialogUnits(int x, int y, int w, int h) {
    auto px = [](double v) { return static_cast<int>(v + 0.5); };
    return QRect(px(x * 1.5), px(y * 1.625), px(w * 1.5), px(h * 1.625));
}

// What the window's commands reach: counted.
class CountedActions : public test::NoMenuActions {
public:
    void openStartPage() override { ++startPages; }
    void openChat() override { ++chats; }
    // An exit with logout raises both counters, so a test can tell it from a plain exit.
    void exitProgram(bool withLogout) override {
        ++exits;
        if (withLogout) ++logouts;
    }
    std::atomic<int> startPages{0};
    std::atomic<int> chats{0};
    std::atomic<int> exits{0};
    std::atomic<int> logouts{0};
};

class MainWindowTest : public ::testing::Test {
protected:
    // The window is made before sink and prompts are set, so building it must neither ask nor rely
    // on the log.
    void SetUp() override {
        window = new ui::MainWindow(/*trayAvailable=*/false, actions);
        core::setHistorySink(&ui::historySink());
        core::setPrompts(&prompts);
    }
    // Deleting works for tests that have destroyed the window already, since the QPointer is null
    // then and deleting null does nothing. The window goes before the prompts are reset and before
    // the actions member it uses is destroyed.
    void TearDown() override {
        delete window.data();
        core::setPrompts(nullptr);
        core::setHistorySink(nullptr);
    }

    // A missing child is reported with its name, but the null pointer is still returned. Callers
    // that use the result directly rely on the object name being right.
    template <class T>
    T* child(const char* name) {
        T* w = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QTreeWidget* list() { return child<QTreeWidget>("transferList"); }
    QPlainTextEdit* log() { return child<QPlainTextEdit>("historyLog"); }
    // The times at the start of lines differ from run to run, so they are taken out before texts
    // are compared.
    QString historyText() { return test::historyWithoutTimes(log()->toPlainText()); }

    CountedActions actions;
    QPointer<ui::MainWindow> window;
    test::FakePrompts prompts;
};

TEST_F(MainWindowTest, ControlsTextsAndDefaultSize) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tolvane Dovrel"));
    EXPECT_EQ(window->size(), fromDialogUnits(0, 0, 369, 277).size()) << "the default size, not a fixed one";
    // A minimum below the current size and a maximum different from it show that the window can be
    // resized both ways.
    EXPECT_LT(window->minimumSize().width(), window->size().width());
    EXPECT_NE(window->maximumSize(), window->size());
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->isSizeGripEnabled());

    struct Control {
        const char* name;
        const char* text;  // nullptr: no text
        bool enabled;
    };
    // Cancel Download is the one control that starts disabled: a new window has no transfer to
    // cancel.
    const Control controls[] = {
        {"downloadsGroup", "Current Downloads", true},
        {"transferList", nullptr, true},
        {"cancelDownloadButton", "Cancel Download", false},
        {"chatButton", "Chat", true},
        {"historyGroup", "Download History", true},
        {"historyLog", nullptr, true},
        {"clearHistoryButton", "Clear History", true},
        {"clearFinishedButton", "Clear Finished", true},
        {"closeButton", "Close", true},
        {"findFilesButton", "Find Files", true},
        {"optionsButton", "Options", true},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        QWidget* w = child<QWidget>(c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->isEnabled(), c.enabled);
        if (!c.text) continue;
        // Buttons and group boxes keep their text in different properties. A control listed with a
        // text but of neither kind fails here instead of being skipped.
        if (auto* button = qobject_cast<QPushButton*>(w))
            EXPECT_EQ(button->text(), QString::fromLatin1(c.text));
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            EXPECT_EQ(group->title(), QString::fromLatin1(c.text));
        else
            ADD_FAILURE() << "no text control";
    }

    // No default button: Enter belongs to the list (it opens a row), never to hiding the window.
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        EXPECT_FALSE(b->isDefault()) << b->objectName().toStdString();
        EXPECT_FALSE(b->autoDefault()) << b->objectName().toStdString();
    }

    QPlainTextEdit* history = log();
    EXPECT_TRUE(history->isReadOnly());
    EXPECT_EQ(history->maximumBlockCount(), 0);  // unlimited
}

// Every control inside the window and at least as large as it needs, at any size the user
// gives the window: the smallest the layout allows, the default, a laptop's full screen.
TEST_F(MainWindowTest, AResizeKeepsEveryControlVisibleAndUnclipped) {
    // isVisible() is false for the children of a hidden window, so the window has to be shown
    // before anything is measured.
    window->OnOpen();
    QApplication::processEvents();
    // The laptop's screen is given in physical pixels and divided by the scale, because widgets
    // measure in logical ones. At a scale of 1.25, 1366 x 768 becomes 1093 x 614.
    const QSize sizes[] = {window->minimumSizeHint(), window->size(), QSize(1366, 768) / window->devicePixelRatioF(),
                           QSize(900, 300)};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        window->resize(size);
        // The layout places the controls while events are processed; without this the checks would
        // see the geometry of the previous size.
        QApplication::processEvents();
        const QRect inside = window->rect();
        // findChildren also returns inner parts such as viewports and scroll bars, which may
        // rightly be hidden. The filter keeps the four kinds of control a user works with.
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!qobject_cast<QPushButton*>(w) && !qobject_cast<QGroupBox*>(w) && !qobject_cast<QTreeWidget*>(w) &&
                !qobject_cast<QPlainTextEdit*>(w))
                continue;
            SCOPED_TRACE(w->objectName().toStdString());
            EXPECT_TRUE(w->isVisible());
            // Controls may sit inside a group box, so their position is translated to window
            // coordinates before it is compared with the window's rectangle.
            const QRect at(w->mapTo(window.data(), QPoint(0, 0)), w->size());
            EXPECT_TRUE(inside.contains(at)) << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
            EXPECT_GE(w->width(), w->minimumSizeHint().width());
            EXPECT_GE(w->height(), w->minimumSizeHint().height());
            if (auto* b = qobject_cast<QPushButton*>(w)) {
                EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()));
            }
        }
    }
    // Guards the two upper limits below: an invalid hint is -1 and would satisfy them without
    // meaning anything.
    EXPECT_GT(window->minimumSizeHint().width(), 0);
    EXPECT_LE(window->minimumSizeHint().width(), 1366 / window->devicePixelRatioF());
    EXPECT_LE(window->minimumSizeHint().height(), 768 / window->devicePixelRatioF());

    // The list takes the room a larger window gives.
    window->resize(window->minimumSizeHint());
    QApplication::processEvents();
    // The list's size at the smallest window is the baseline; both its width and its height must
    // grow from here.
    const QSize small = list()->size();
    window->resize(QSize(1366, 768) / window->devicePixelRatioF());
    QApplication::processEvents();
    EXPECT_GT(list()->width(), small.width());
    EXPECT_GT(list()->height(), small.height());
    EXPECT_TRUE(test::saveSnapshot(*window, QStringLiteral("MainWindow-large")));
}

TEST_F(MainWindowTest, PlaceSizeAndColumnWidthsAreKeptBetweenRuns) {
    test::TempDir dir;
    core::SettingsEnvironment env;
    // Program folder and registry root both point into the temp folder, so the layout is kept
    // apart from the settings of whoever runs the test.
    env.programFolder = dir.path();
    env.registryRoot = dir.file("registry");
    ASSERT_TRUE(platform::RegistryKey(env.registryRoot, core::SettingsKeyPath).create());
    core::SettingsStore store(env);
    {
        ui::MainWindow first(false, actions);
        // Called before the window is shown. The same call brings back a kept layout and names the
        // store that later changes go to.
        first.keepLayoutIn(store);  // nothing kept yet: the default size
        EXPECT_EQ(first.size(), fromDialogUnits(0, 0, 369, 277).size());
        first.OnOpen();
        QApplication::processEvents();
        first.resize(900, 600);
        // 321 is a width no title would give, so finding it again in the next window proves that
        // it was restored.
        first.findChild<QTreeWidget*>(QStringLiteral("transferList"))->header()->resizeSection(0, 321);
        QApplication::processEvents();
        first.hide();  // Close, or the tray's start
    }
    ui::MainWindow next(false, actions);
    next.keepLayoutIn(store);
    EXPECT_EQ(next.size(), QSize(900, 600));
    EXPECT_EQ(next.findChild<QTreeWidget*>(QStringLiteral("transferList"))->header()->sectionSize(0), 321);
    // A negative section means that no column sorts. Bringing back the header's widths must not
    // leave the list sorted by a column nobody clicked.
    EXPECT_FALSE(next.findChild<QTreeWidget*>(QStringLiteral("transferList"))->header()->sortIndicatorSection() >= 0);

    // Changes an ordinary setting and saves the whole store, then opens a third window: its size
    // must still be 900 x 600.
    store.settings.ConnType = "DSL";
    store.SaveSettings();  // a settings save keeps the windows' values
    ui::MainWindow third(false, actions);
    third.keepLayoutIn(store);
    EXPECT_EQ(third.size(), QSize(900, 600));
}

TEST_F(MainWindowTest, ColumnsGrowToTheirTextsUntilTheUserSizesThem) {
    QHeaderView* header = list()->header();
    const int statusWidth = header->sectionSize(5);
    // The fit on insertion must not shrink a column: "Short" needs less room than the padded
    // title, so the width stays as it was.
    QTreeWidgetItem* row = window->insertTransferRow({"a.mp3", "100", "", "", "", "Short"});
    EXPECT_EQ(header->sectionSize(5), statusWidth) << "the title is wider";
    row->setText(5, QStringLiteral("Completed download from a member with a long name"));
    // Changing the text alone is not relied on to widen the column; the fit is asked for after the
    // text is set.
    window->fitColumnTo(row, 5);
    EXPECT_GT(header->sectionSize(5), statusWidth);
    EXPECT_GE(header->sectionSize(5), list()->fontMetrics().horizontalAdvance(row->text(5)));

    // A resize made outside fitColumnTo counts as the user's. From then on the column stays at 40
    // pixels, even though the text set next needs more.
    header->resizeSection(6, 40);  // the user's choice
    row->setText(6, QStringLiteral("a peer with a long name indeed"));
    window->fitColumnTo(row, 6);
    EXPECT_EQ(header->sectionSize(6), 40);
}

TEST_F(MainWindowTest, EscAndEnterNeverHideTheWindow) {
    window->OnOpen();
    QApplication::processEvents();
    ASSERT_TRUE(window->isVisible());
    // The casts give the three pointers one type, which a braced list in a range-for needs. The
    // window, the list and the log are tried in turn because each may handle these keys in its own
    // way.
    for (QWidget* target : {static_cast<QWidget*>(window.data()), static_cast<QWidget*>(list()),
                            static_cast<QWidget*>(log())}) {
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(target, key);
            EXPECT_TRUE(window->isVisible()) << target->objectName().toStdString() << " key " << key;
        }
    }
    child<QPushButton>("closeButton")->click();
    EXPECT_FALSE(window->isVisible()) << "Close still hides it";
}

TEST_F(MainWindowTest, TransferListHasTheSevenColumnsSizedByTheirTitles) {
    QTreeWidget* l = list();
    // The trailing spaces belong to the titles. They set the starting widths, so removing them
    // would narrow the columns as well as fail the text comparison.
    const std::vector<std::string> titles = {
        "File Name" + std::string(34, ' '), "Size", "% ", "k/sec ",
        "Time Left" + std::string(8, ' '), "Status" + std::string(10, ' '), "Tolver" + std::string(9, ' '),
    };
    ASSERT_EQ(l->columnCount(), static_cast<int>(titles.size()));
    const QFontMetrics metrics = l->fontMetrics();
    for (int i = 0; i < l->columnCount(); ++i) {
        SCOPED_TRACE(i);
        const QString title = QString::fromStdString(titles[static_cast<std::size_t>(i)]);
        EXPECT_EQ(l->headerItem()->text(i), title);
        // The width follows from the font in use, the title's advance plus 15 pixels, so the check
        // holds whatever font the machine has.
        EXPECT_EQ(l->header()->sectionSize(i), metrics.horizontalAdvance(title) + 15);
    }
    // Trailing spaces widen a column: "% " is wider than "%".
    EXPECT_GT(l->header()->sectionSize(2), metrics.horizontalAdvance(QStringLiteral("%")) + 15);

    EXPECT_EQ(l->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_TRUE(l->isSortingEnabled());
    EXPECT_TRUE(l->header()->sectionsClickable()) << "a click on a title sorts";
    EXPECT_EQ(l->header()->sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_FALSE(l->rootIsDecorated());
}

TEST_F(MainWindowTest, RowsAreAddedAtTheTopAndCountedForOtherThreads) {
    EXPECT_FALSE(ui::windowOps().hasListedTransfers());
    QTreeWidgetItem* first = window->insertTransferRow({"a.mp3", "100"});
    QTreeWidgetItem* second = window->insertTransferRow({"b.mp3", "200"});
    // Sorting is enabled on this list, yet the newer row is on top, because no column has been
    // chosen to sort by.
    EXPECT_EQ(list()->topLevelItem(0), second);
    EXPECT_EQ(list()->topLevelItem(1), first);

    bool fromWorker = false;
    // The question is asked from a second thread, as transfer code may do. The join makes the
    // plain bool safe to read afterwards.
    std::thread([&] { fromWorker = ui::windowOps().hasListedTransfers(); }).join();
    EXPECT_TRUE(fromWorker);

    window->removeTransferRow(first);
    // The count goes 2, 1 and must stay at 1. If the repeated removal counted, it would reach 0
    // with b.mp3 still listed, and the next check would fail.
    window->removeTransferRow(first);  // already gone: no double count
    EXPECT_TRUE(ui::windowOps().hasListedTransfers());
    window->removeTransferRow(second);
    EXPECT_FALSE(ui::windowOps().hasListedTransfers());

    window->insertTransferRow({"c.mp3"});
    // The window is destroyed with c.mp3 still in the list, so the count has to be reset by the
    // window's end and not just by removals.
    delete window.data();
    EXPECT_FALSE(ui::windowOps().hasListedTransfers()) << "no window, no listed transfers";
}

TEST_F(MainWindowTest, HistoryFromManyThreadsKeepsEachThreadsOrderAndLosesNothing) {
    constexpr int kThreads = 4;
    constexpr int kLines = 400;
    std::vector<std::thread> threads;
    // t is captured by value, since the loop changes it while earlier threads are already running.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                core::appendHistory("thread " + std::to_string(t) + " line " + std::to_string(i) + "\r\n");
        });
    // The window's own thread waits here and processes no events, so appendHistory must not wait
    // for the window: if it did, this join would never return.
    for (auto& th : threads) th.join();

    QPlainTextEdit* history = log();
    // Each text ends with a line break, so the document has one empty block at the end.
    ASSERT_TRUE(test::processEventsUntil([&] { return history->blockCount() >= kThreads * kLines + 1; }));
    // One more pass, so that text arriving beyond the expected number of lines would be seen by
    // the exact count below.
    QApplication::processEvents();

    const QString text = historyText();
    EXPECT_FALSE(text.contains(QChar(u'\r')));
    const QStringList lines = text.split(QChar(u'\n'));
    // 4 threads with 400 lines each give 1600 line breaks, and splitting at them gives 1601 parts,
    // the last one empty.
    ASSERT_EQ(lines.size(), kThreads * kLines + 1);
    EXPECT_TRUE(lines.back().isEmpty());

    // next[t] is the line number expected from thread t. Lines of different threads may mix
    // freely; within one thread they must count up from 0.
    std::vector<int> next(kThreads, 0);
    for (int n = 0; n < lines.size() - 1; ++n) {
        const QStringList parts = lines[n].split(QChar(u' '));
        ASSERT_EQ(parts.size(), 4) << lines[n].toStdString();
        const int t = parts[1].toInt();
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(parts[3].toInt(), next[static_cast<std::size_t>(t)]) << "out of order: " << lines[n].toStdString();
        // Continues from the number actually seen, so a single gap is reported once and not again
        // for each later line.
        next[static_cast<std::size_t>(t)] = parts[3].toInt() + 1;
    }
    // Catches lines lost at a thread's end, which the order check above cannot notice.
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[static_cast<std::size_t>(t)], kLines);

    // The log ends scrolled to its last line.
    EXPECT_EQ(history->verticalScrollBar()->value(), history->verticalScrollBar()->maximum());
}

TEST_F(MainWindowTest, HistoryAppendsAtTheEndAndClearHistoryEmptiesIt) {
    core::appendHistory("Initializing\r\n");
    core::appendHistory("two parts ");
    core::appendHistory("of one line\r\n");
    QPlainTextEdit* history = log();
    // A caret placed elsewhere by the user does not change where texts go.
    ASSERT_TRUE(test::processEventsUntil([&] { return historyText().endsWith("line\n"); }));
    // A new cursor on a document stands at its start, the farthest place from where the next text
    // belongs.
    QTextCursor atStart(history->document());
    history->setTextCursor(atStart);
    core::appendHistory("last\r\n");
    ASSERT_TRUE(test::processEventsUntil([&] { return historyText().endsWith("last\n"); }));
    EXPECT_EQ(historyText(), QStringLiteral("Initializing\ntwo parts of one line\nlast\n"));
    // Every line starts with its time; a text continuing a line adds none.
    const QStringList lines = history->toPlainText().split(QChar(u'\n'), Qt::SkipEmptyParts);
    // Four texts were appended but there are three lines, as the second and third texts share one.
    ASSERT_EQ(lines.size(), 3);
    // The character after the time must not be a digit. A time added twice, as in "12:00:00
    // 12:00:00 last", would therefore fail.
    for (const QString& line : lines)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d [^0-9]")).match(line).hasMatch())
            << line.toStdString();

    // The click empties the log at once, with no events processed in between.
    child<QPushButton>("clearHistoryButton")->click();
    EXPECT_TRUE(historyText().isEmpty());
    core::appendHistory("after clearing\r\n");
    ASSERT_TRUE(test::processEventsUntil([&] { return !historyText().isEmpty(); }));
    EXPECT_EQ(historyText(), QStringLiteral("after clearing\n"));
}

TEST_F(MainWindowTest, HistoryWithoutAWindowIsDropped) {
    delete window.data();
    // No window exists at this moment. The text must be dropped and not held back for the window
    // created next.
    core::appendHistory("nobody sees this\r\n");
    window = new ui::MainWindow(false, actions);
    core::appendHistory("seen\r\n");
    ASSERT_TRUE(test::processEventsUntil([&] { return !historyText().isEmpty(); }));
    // Waiting for some text is not enough here: a late "nobody sees this" needs the chance to
    // arrive before the exact comparison.
    QApplication::processEvents();
    EXPECT_EQ(historyText(), QStringLiteral("seen\n"));
}

TEST_F(MainWindowTest, CloseButtonAndCloseCommandOnlyHide) {
    window->OnOpen();
    ASSERT_TRUE(window->isVisible());
    child<QPushButton>("closeButton")->click();
    EXPECT_FALSE(window->isVisible());

    window->OnOpen();
    ASSERT_TRUE(window->isVisible());
    window->close();  // the title bar's close
    EXPECT_FALSE(window->isVisible());
    // Closing hides the window without destroying it; the QPointer would be null otherwise, and
    // the next OnOpen would have nothing to show.
    ASSERT_FALSE(window.isNull());

    window->OnOpen();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, WithoutATrayTheWindowStaysShown) {
    window->OnOpen();
    // Two passes, so that a hide posted while the first one runs would also be carried out before
    // the check.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(test::saveSnapshot(*window, QStringLiteral("MainWindow")));
}

TEST_F(MainWindowTest, WithATrayTheFirstShowHidesAndOpenBringsItBack) {
    delete window.data();
    window = new ui::MainWindow(/*trayAvailable=*/true, actions);
    window->OnOpen();
    // The hide is not expected to be done when OnOpen returns, so the test processes events until
    // it has happened.
    ASSERT_TRUE(test::processEventsUntil([&] { return !window->isVisible(); }));

    window->OnOpen();
    // Gives a second hide the time to take effect; without these passes the check could succeed
    // too early.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible()) << "only the first show hides the window";
}

TEST_F(MainWindowTest, TrayIconAndMenu) {
    // The icon can be added even though the window was told that no tray is available; that flag
    // concerns hiding on the first show, not the icon itself.
    window->addTrayIcon();
    ASSERT_NE(window->trayIcon(), nullptr);
    EXPECT_EQ(window->trayIcon()->toolTip(), QStringLiteral("Tolvane Dovrel"));
    EXPECT_FALSE(window->trayIcon()->icon().isNull());

    QMenu* menu = window->trayMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(window->trayIcon()->contextMenu(), menu);
    QStringList texts;
    // A separator has no useful text, so it is written as "-" and its place in the menu is
    // compared too.
    for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts, (QStringList{"Open", "Find Files", "Options", "About Tolvane Dovrel", "-", "Exit"}));
    ASSERT_NE(menu->defaultAction(), nullptr);
    EXPECT_EQ(menu->defaultAction()->text(), QStringLiteral("Open"));

    // "Open" and a double click show the window.
    menu->actions()[0]->trigger();
    EXPECT_TRUE(window->isVisible());
    // Hidden again before each signal, so that every visible window below is the work of the
    // activation just before it.
    window->hide();
    emit window->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(window->isVisible());
    window->hide();
    emit window->trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window->isVisible()) << "a single click opens too";

    window->removeTrayIcon();
    EXPECT_EQ(window->trayIcon(), nullptr);
}

TEST_F(MainWindowTest, FindFilesStartsTheStartPage) {
    child<QPushButton>("findFilesButton")->click();
    EXPECT_EQ(actions.startPages, 1);
    // Entry 1 is Find Files by its place in the menu, so reordering the tray menu means changing
    // this index. The menu can be used without a tray icon having been added.
    window->trayMenu()->actions()[1]->trigger();
    EXPECT_EQ(actions.startPages, 2);
}

TEST_F(MainWindowTest, ChatButtonStartsTheChat) {
    child<QPushButton>("chatButton")->click();
    EXPECT_EQ(actions.chats, 1);
    EXPECT_EQ(actions.startPages, 0);
}

struct ExitCase {
    int rows;
    const char* question;
};
// GoogleTest finds this function by its name and shows "3 rows" in a failure instead of the raw
// bytes of the struct.
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.rows << " rows"; }

class MainWindowExitTest : public MainWindowTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(MainWindowExitTest, ExitWithTransfersAsksAndNoChangesNothing) {
    const ExitCase& c = GetParam();
    for (int i = 0; i < c.rows; ++i) window->insertTransferRow({QStringLiteral("song%1.mp3").arg(i)});
    window->addTrayIcon();
    // The spy has to exist before OnExit is called, since it records just the signals sent after
    // its creation.
    QSignalSpy exitSpy(window.data(), &ui::MainWindow::exitRequested);

    // After No, nothing may have begun: no signal, no exit step, the tray icon still there and all
    // rows still listed.
    prompts.setAnswers({core::MsgAnswer::No});
    window->OnExit();
    ASSERT_EQ(prompts.asked().size(), 1u);
    EXPECT_EQ(prompts.asked()[0].text, c.question);
    EXPECT_EQ(prompts.asked()[0].buttons, core::MsgButtons::YesNo);
    EXPECT_EQ(exitSpy.count(), 0);
    EXPECT_EQ(actions.exits, 0);
    EXPECT_NE(window->trayIcon(), nullptr);
    EXPECT_EQ(list()->topLevelItemCount(), c.rows);

    // Yes goes ahead: tray icon gone, exit steps with logout, status 0, window destroyed.
    prompts.setAnswers({core::MsgAnswer::Yes});
    window->OnExit();
    // The list of questions is not emptied by setAnswers, so the second question brings the total
    // to 2.
    EXPECT_EQ(prompts.asked().size(), 2u);
    EXPECT_EQ(actions.logouts, 1);
    ASSERT_EQ(exitSpy.count(), 1);
    EXPECT_EQ(exitSpy.at(0).at(0).toInt(), 0);
    // The window is destroyed through a deferred delete. With no event loop running, processEvents
    // would leave that event waiting, so it is sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

// One row and several rows have different wording, and the number appears in the plural text
// alone. The generator names the cases 1Rows and 3Rows.
INSTANTIATE_TEST_SUITE_P(
    Rows, MainWindowExitTest,
    ::testing::Values(
        ExitCase{1, "There is currently one download in progress. Are you sure you want to cancel the download and "
                    "exit ?"},
        ExitCase{3, "There are currently 3 downloads in progress. Are you sure you want to cancel these downloads "
                    "and exit ?"}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::to_string(info.param.rows) + "Rows"; });

// No answers are prepared, because with no rows the exit must go straight through, with the same
// logout, status 0 and destroyed window as after a Yes.
TEST_F(MainWindowTest, ExitWithAnEmptyListAsksNothing) {
    QSignalSpy exitSpy(window.data(), &ui::MainWindow::exitRequested);
    window->addTrayIcon();
    window->OnExit();
    EXPECT_TRUE(prompts.asked().empty());
    EXPECT_EQ(actions.logouts, 1);
    ASSERT_EQ(exitSpy.count(), 1);
    EXPECT_EQ(exitSpy.at(0).at(0).toInt(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    core::appendHistory("after exit\r\n");  // dropped, no window
    // Runs anything the append may have left behind; getting through this without touching the
    // destroyed window is the check.
    QApplication::processEvents();
}

}  // namespace
}  // namespace tdv

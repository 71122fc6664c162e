#include "core/CommandChannel.h"
#include "core/History.h"
#include "core/Startup.h"
#include "support/FakeUi.h"
#include "ui/MainWindow.h"
#include "ui/QtHistorySink.h"
#include "ui/QtWindowOps.h"
#include "UiTestSupport.h"

#include <QAction>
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

QRect fromDialogUnits(int x, int y, int w, int h) {
    auto px = [](double v) { return static_cast<int>(v + 0.5); };
    return QRect(px(x * 1.5), px(y * 1.625), px(w * 1.5), px(h * 1.625));
}

// What the window's commands reach: counted.
class CountedActions : public test::NoMenuActions {
public:
    void openStartPage() override { ++startPages; }
    void openChat() override { ++chats; }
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
    void SetUp() override {
        window = new ui::MainWindow(/*trayAvailable=*/false, actions);
        core::setHistorySink(&ui::historySink());
        core::setPrompts(&prompts);
    }
    void TearDown() override {
        delete window.data();
        core::setPrompts(nullptr);
        core::setHistorySink(nullptr);
    }

    template <class T>
    T* child(const char* name) {
        T* w = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QTreeWidget* list() { return child<QTreeWidget>("transferList"); }
    QPlainTextEdit* log() { return child<QPlainTextEdit>("historyLog"); }

    CountedActions actions;
    QPointer<ui::MainWindow> window;
    test::FakePrompts prompts;
};

TEST_F(MainWindowTest, ControlsMatchTheDialogLayout) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tolvane Dovrel"));
    EXPECT_EQ(window->size(), fromDialogUnits(0, 0, 369, 277).size());

    struct Control {
        const char* name;
        const char* text;  // nullptr: no text
        QRect geometry;
        bool enabled;
    };
    const Control controls[] = {
        {"downloadsGroup", "Current Downloads", fromDialogUnits(3, 1, 364, 156), true},
        {"transferList", nullptr, fromDialogUnits(8, 11, 354, 125), true},
        {"cancelDownloadButton", "Cancel Download", fromDialogUnits(299, 139, 63, 14), false},
        {"chatButton", "Chat", fromDialogUnits(226, 139, 63, 14), true},
        {"historyGroup", "Download History", fromDialogUnits(3, 158, 364, 100), true},
        {"historyLog", nullptr, fromDialogUnits(8, 168, 355, 71), true},
        {"clearHistoryButton", "Clear History", fromDialogUnits(153, 241, 63, 14), true},
        {"closeButton", "Close", fromDialogUnits(317, 261, 50, 14), true},
        {"findFilesButton", "Find Files", fromDialogUnits(263, 261, 50, 14), true},
        {"optionsButton", "Options", fromDialogUnits(3, 261, 30, 14), true},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        QWidget* w = child<QWidget>(c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), c.geometry);
        EXPECT_EQ(w->isEnabled(), c.enabled);
        if (!c.text) continue;
        if (auto* button = qobject_cast<QPushButton*>(w))
            EXPECT_EQ(button->text(), QString::fromLatin1(c.text));
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            EXPECT_EQ(group->title(), QString::fromLatin1(c.text));
        else
            ADD_FAILURE() << "no text control";
    }

    // Only "Close" is the default button, so Enter hides the window.
    for (QPushButton* b : window->findChildren<QPushButton*>())
        EXPECT_EQ(b->isDefault(), b->objectName() == QStringLiteral("closeButton")) << b->objectName().toStdString();

    QPlainTextEdit* history = log();
    EXPECT_TRUE(history->isReadOnly());
    EXPECT_EQ(history->maximumBlockCount(), 0);  // unlimited
}

TEST_F(MainWindowTest, TransferListHasTheSevenColumnsSizedByTheirTitles) {
    QTreeWidget* l = list();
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
        EXPECT_EQ(l->header()->sectionSize(i), metrics.horizontalAdvance(title) + 15);
    }
    // Trailing spaces widen a column: "% " is wider than "%".
    EXPECT_GT(l->header()->sectionSize(2), metrics.horizontalAdvance(QStringLiteral("%")) + 15);

    EXPECT_EQ(l->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_FALSE(l->isSortingEnabled());
    EXPECT_FALSE(l->header()->sectionsClickable());
    EXPECT_FALSE(l->rootIsDecorated());
}

TEST_F(MainWindowTest, RowsAreAddedAtTheTopAndCountedForOtherThreads) {
    EXPECT_FALSE(ui::windowOps().hasListedTransfers());
    QTreeWidgetItem* first = window->insertTransferRow({"a.mp3", "100"});
    QTreeWidgetItem* second = window->insertTransferRow({"b.mp3", "200"});
    EXPECT_EQ(list()->topLevelItem(0), second);
    EXPECT_EQ(list()->topLevelItem(1), first);

    bool fromWorker = false;
    std::thread([&] { fromWorker = ui::windowOps().hasListedTransfers(); }).join();
    EXPECT_TRUE(fromWorker);

    window->removeTransferRow(first);
    window->removeTransferRow(first);  // already gone: no double count
    EXPECT_TRUE(ui::windowOps().hasListedTransfers());
    window->removeTransferRow(second);
    EXPECT_FALSE(ui::windowOps().hasListedTransfers());

    window->insertTransferRow({"c.mp3"});
    delete window.data();
    EXPECT_FALSE(ui::windowOps().hasListedTransfers()) << "no window, no listed transfers";
}

TEST_F(MainWindowTest, HistoryFromManyThreadsKeepsEachThreadsOrderAndLosesNothing) {
    constexpr int kThreads = 4;
    constexpr int kLines = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                core::appendHistory("thread " + std::to_string(t) + " line " + std::to_string(i) + "\r\n");
        });
    for (auto& th : threads) th.join();

    QPlainTextEdit* history = log();
    // Each text ends with a line break, so the document has one empty block at the end.
    ASSERT_TRUE(test::processEventsUntil([&] { return history->blockCount() >= kThreads * kLines + 1; }));
    QApplication::processEvents();

    const QString text = history->toPlainText();
    EXPECT_FALSE(text.contains(QChar(u'\r')));
    const QStringList lines = text.split(QChar(u'\n'));
    ASSERT_EQ(lines.size(), kThreads * kLines + 1);
    EXPECT_TRUE(lines.back().isEmpty());

    std::vector<int> next(kThreads, 0);
    for (int n = 0; n < lines.size() - 1; ++n) {
        const QStringList parts = lines[n].split(QChar(u' '));
        ASSERT_EQ(parts.size(), 4) << lines[n].toStdString();
        const int t = parts[1].toInt();
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(parts[3].toInt(), next[static_cast<std::size_t>(t)]) << "out of order: " << lines[n].toStdString();
        next[static_cast<std::size_t>(t)] = parts[3].toInt() + 1;
    }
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
    ASSERT_TRUE(test::processEventsUntil([&] { return history->toPlainText().endsWith("line\n"); }));
    QTextCursor atStart(history->document());
    history->setTextCursor(atStart);
    core::appendHistory("last\r\n");
    ASSERT_TRUE(test::processEventsUntil([&] { return history->toPlainText().endsWith("last\n"); }));
    EXPECT_EQ(history->toPlainText(), QStringLiteral("Initializing\ntwo parts of one line\nlast\n"));

    child<QPushButton>("clearHistoryButton")->click();
    EXPECT_TRUE(history->toPlainText().isEmpty());
    core::appendHistory("after clearing\r\n");
    ASSERT_TRUE(test::processEventsUntil([&] { return !history->toPlainText().isEmpty(); }));
    EXPECT_EQ(history->toPlainText(), QStringLiteral("after clearing\n"));
}

TEST_F(MainWindowTest, HistoryWithoutAWindowIsDropped) {
    delete window.data();
    core::appendHistory("nobody sees this\r\n");
    window = new ui::MainWindow(false, actions);
    core::appendHistory("seen\r\n");
    QPlainTextEdit* history = log();
    ASSERT_TRUE(test::processEventsUntil([&] { return !history->toPlainText().isEmpty(); }));
    QApplication::processEvents();
    EXPECT_EQ(history->toPlainText(), QStringLiteral("seen\n"));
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
    ASSERT_FALSE(window.isNull());

    window->OnOpen();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, WithoutATrayTheWindowStaysShown) {
    window->OnOpen();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(test::saveSnapshot(*window, QStringLiteral("MainWindow")));
}

TEST_F(MainWindowTest, WithATrayTheFirstShowHidesAndOpenBringsItBack) {
    delete window.data();
    window = new ui::MainWindow(/*trayAvailable=*/true, actions);
    window->OnOpen();
    ASSERT_TRUE(test::processEventsUntil([&] { return !window->isVisible(); }));

    window->OnOpen();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible()) << "only the first show hides the window";
}

TEST_F(MainWindowTest, TrayIconAndMenu) {
    window->addTrayIcon();
    ASSERT_NE(window->trayIcon(), nullptr);
    EXPECT_EQ(window->trayIcon()->toolTip(), QStringLiteral("Tolvane Dovrel"));
    EXPECT_FALSE(window->trayIcon()->icon().isNull());

    QMenu* menu = window->trayMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(window->trayIcon()->contextMenu(), menu);
    QStringList texts;
    for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts, (QStringList{"Open", "Find Files", "Options", "About Tolvane Dovrel", "-", "Exit"}));
    ASSERT_NE(menu->defaultAction(), nullptr);
    EXPECT_EQ(menu->defaultAction()->text(), QStringLiteral("Open"));

    // "Open" and a double click show the window.
    menu->actions()[0]->trigger();
    EXPECT_TRUE(window->isVisible());
    window->hide();
    emit window->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(window->isVisible());
    window->hide();
    emit window->trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(window->isVisible()) << "a single click does not open";

    window->removeTrayIcon();
    EXPECT_EQ(window->trayIcon(), nullptr);
}

TEST_F(MainWindowTest, FindFilesStartsTheStartPage) {
    child<QPushButton>("findFilesButton")->click();
    EXPECT_EQ(actions.startPages, 1);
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
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.rows << " rows"; }

class MainWindowExitTest : public MainWindowTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(MainWindowExitTest, ExitWithTransfersAsksAndNoChangesNothing) {
    const ExitCase& c = GetParam();
    for (int i = 0; i < c.rows; ++i) window->insertTransferRow({QStringLiteral("song%1.mp3").arg(i)});
    window->addTrayIcon();
    QSignalSpy exitSpy(window.data(), &ui::MainWindow::exitRequested);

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
    EXPECT_EQ(prompts.asked().size(), 2u);
    EXPECT_EQ(actions.logouts, 1);
    ASSERT_EQ(exitSpy.count(), 1);
    EXPECT_EQ(exitSpy.at(0).at(0).toInt(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MainWindowExitTest,
    ::testing::Values(
        ExitCase{1, "There is currently one download in progress. Are you sure you want to cancel the download and "
                    "exit ?"},
        ExitCase{3, "There are currently 3 downloads in progress. Are you sure you want to cancel these downloads "
                    "and exit ?"}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::to_string(info.param.rows) + "Rows"; });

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
    QApplication::processEvents();
}

}  // namespace
}  // namespace tdv

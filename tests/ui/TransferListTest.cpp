/*
 * Drives the transfer list of a real main window through listing, progress, ending, lookup,
 * selection, menus and tray feedback. Rows are added and record events raised mostly on worker
 * threads, and their effects show only once the test processes events on the GUI thread, so checks
 * usually wait for a condition first. When a transfer ends, the list stops finding a row for its
 * record while the item itself normally stays, which is why tests keep the item pointer. Reference
 * counts show whether the list has let go of a record.
 */
#include "core/History.h"
#include "support/FakeUi.h"
#include "support/ListedTransferCases.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"
#include "transfer/downloads/UnfinishedDownloads.h"
#include "transfer/RecordingObserver.h"
#include "transfer/records/TransferRowObserver.h"
#include "transfer/records/TransferRecord.h"
#include "ui/MainWindow.h"
#include "ui/QtHistorySink.h"
#include "ui/QtSelectedTransfer.h"
#include "ui/QtTransferList.h"
#include "ui/QtWindowOps.h"
#include "ui/TransferListLock.h"
#include "ui/TransferListView.h"
#include "ui/TransferListViewImages.h"
#include "UiTestSupport.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include "support/NoMenuActions.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tdv {
namespace {

using test::SongRef;
using transfer::TransferRecord;

using NoActions = test::NoMenuActions;

// A record of a download list ticket, held by the test.
struct Record {
    explicit Record(std::int32_t kind, const std::string& name = "song.mp3", const std::string& size = "4096",
                    const std::string& peer = "42")
        : held(TransferRecord::fromTicketEntry(
              kind, ("music?" + name + "?10.0.0.7?6699?" + size + "?x?" + peer + "?44100?128").c_str())),
          song(held.get()) {}
    // Must be declared before song: members are initialised in order of declaration, and song is
    // read out of held. This is the test's own reference, so a refCount() of 1 means nobody else
    // holds the record.
    SongRef held;
    TransferRecord* song;
};

// Runs the events on a thread of their own, as a transfer thread raises them.
void onWorker(const std::function<void()>& events) { std::thread(events).join(); }

class TransferListTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = new ui::MainWindow(/*trayAvailable=*/false, actions);
        core::setHistorySink(&ui::historySink());
        core::setPrompts(&prompts);
        // Ticks are driven by the tests.
        window->transferListView().connectTimer().stop();
    }
    void TearDown() override {
        delete window.data();
        QApplication::processEvents();  // updates still on their way give their records back
        // The prompts belong to the fixture, so the global pointer has to be cleared before the
        // fixture is destroyed.
        core::setPrompts(nullptr);
        core::setHistorySink(nullptr);
    }

    QTreeWidget* list() { return window->findChild<QTreeWidget*>(QStringLiteral("transferList")); }
    QPushButton* button(const char* name) { return window->findChild<QPushButton*>(QString::fromLatin1(name)); }
    // Reads the log with the times taken out, so expected lines can be written as fixed text.
    QString history() {
        return test::historyWithoutTimes(window->findChild<QPlainTextEdit*>(QStringLiteral("historyLog"))->toPlainText());
    }
    // Answers null until the GUI thread has inserted the row, and null again once the transfer has
    // ended, even if the ended item is still in the list.
    QTreeWidgetItem* row(TransferRecord& song) { return window->transferListView().rowOf(song); }
    ui::TransferListView& view() { return window->transferListView(); }

    // Lists the record as the download dispatcher does, from a thread of its own.
    QTreeWidgetItem* listed(TransferRecord& song) {
        // The worker has finished when onWorker() returns, but the row appears only after events
        // are processed. The wait uses EXPECT because ASSERT cannot be used in a function that
        // returns a value; after a time-out the caller gets null.
        onWorker([&] { ui::qtTransferList().addTransferRow(song); });
        EXPECT_TRUE(test::processEventsUntil([&] { return row(song) != nullptr; }));
        return row(song);
    }
    // Processes events until the row has gone.
    bool rowEnds(TransferRecord& song) {
        return test::processEventsUntil([&] { return row(song) == nullptr; });
    }
    // Waits for the line instead of reading the log once, so a line that is still on its way is
    // not missed.
    bool historyEndsWith(const QString& line) {
        return test::processEventsUntil([&] { return history().endsWith(line); });
    }

    // An item can hold fewer columns than the list shows, so missing ones are filled with empty
    // texts. An item with six texts, for example, gets an empty seventh and can be compared with a
    // list of seven.
    static QStringList columns(QTreeWidgetItem* item) {
        QStringList texts;
        for (int i = 0; i < item->columnCount(); ++i) texts << item->text(i);
        while (texts.size() < 7) texts << QString();
        return texts;
    }
    // QIcon has no equality operator, so the cache keys are compared. This works as long as
    // transferImage() hands out copies of one icon and does not build a new one on each call.
    static bool hasImage(QTreeWidgetItem* item, ui::TransferImage image) {
        return item->icon(0).cacheKey() == ui::transferImage(image).cacheKey();
    }

    NoActions actions;
    // Turns null when the window is deleted, so a test may delete the window early and the delete
    // in TearDown() then does nothing.
    QPointer<ui::MainWindow> window;
    test::FakePrompts prompts;
};

TEST_F(TransferListTest, ARowsColumnsThroughADownloadsLife) {
    Record r(transfer::KindDirect);
    QTreeWidgetItem* item = listed(*r.song);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(list()->topLevelItem(0), item);
    EXPECT_EQ(columns(item), (QStringList{"song.mp3", "4.0 KB", "", "", "", "Waiting", ""}));
    EXPECT_TRUE(hasImage(item, ui::TransferImage::Hourglass));
    EXPECT_EQ(item->data(0, Qt::UserRole).value<quintptr>(), reinterpret_cast<quintptr>(r.song));

    using ui::TransferImage;
    // One stage of the download: the events to raise on a worker, then the seven column texts and
    // the image that the row must show afterwards.
    struct Step {
        const char* name;
        std::function<void(TransferRecord&)> events;
        QStringList columns;
        TransferImage image;
    };
    // The steps share one record and build on each other, so their order matters. The peer set in
    // the fourth step is still expected in the last, and 99% and the speed stay while the status
    // changes to "Retrying".
    const Step steps[] = {
        {"started", [](TransferRecord& s) { s.transferStarted(); },
         {"song.mp3", "4.0 KB", "", "", "", "Waiting", ""}, TransferImage::Hourglass},
        {"connected", [](TransferRecord& s) { s.statusText("Connected"); },
         {"song.mp3", "4.0 KB", "", "", "", "Connected", ""}, TransferImage::DownloadArrow},
        {"queued remotely", [](TransferRecord& s) { s.statusText("Queued remotely"); },
         {"song.mp3", "4.0 KB", "", "", "", "Queued remotely", ""}, TransferImage::DownloadArrow},
        {"peer", [](TransferRecord& s) { s.peerNameText("alice"); },
         {"song.mp3", "4.0 KB", "", "", "", "Queued remotely", "alice"}, TransferImage::DownloadArrow},
        {"receiving",
         [](TransferRecord& s) {
             // The raw texts are formatted for display: "12.50" becomes "12.5 KB/s" and "45"
             // becomes "45%". The progress text shows up in none of the columns.
             s.statusText("Getting from");
             s.fileNameText("song.mp3");
             s.rateText("12.50");
             s.timeLeftText("3 sec");
             s.percentText("45");
             s.progressText("1K of 4K (at 12K/sec)");
         },
         {"song.mp3", "4.0 KB", "45%", "12.5 KB/s", "3 sec", "Getting from", "alice"}, TransferImage::DownloadArrow},
        {"more progress",
         [](TransferRecord& s) {
             // A burst of 54 updates, from 46 to 99, of which only the final value has to be seen.
             for (int p = 46; p <= 99; ++p) s.percentText(std::to_string(p));
         },
         {"song.mp3", "4.0 KB", "99%", "12.5 KB/s", "3 sec", "Getting from", "alice"}, TransferImage::DownloadArrow},
        {"retrying", [](TransferRecord& s) { s.transferRetrying(); },
         {"song.mp3", "4.0 KB", "99%", "12.5 KB/s", "3 sec", "Retrying", "alice"}, TransferImage::Hourglass},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        onWorker([&] { step.events(*r.song); });
        // Updates arrive through the event loop, so the columns are polled until they match. The
        // "started" step expects the texts the row already has, so its wait can succeed at once.
        EXPECT_TRUE(test::processEventsUntil([&] { return columns(item) == step.columns; }))
            << columns(item).join(QStringLiteral("|")).toStdString();
        EXPECT_TRUE(hasImage(item, step.image));
        // The first step in which all seven columns are filled, so the picture shows a complete
        // row.
        if (std::string(step.name) == "receiving") {
            EXPECT_TRUE(test::saveSnapshot(*window, QStringLiteral("MainWindow-transfer")));
        }
    }

    onWorker([&] { r.song->completed("Completed download from alice"); });
    ASSERT_TRUE(rowEnds(*r.song));
    EXPECT_TRUE(historyEndsWith(QStringLiteral("Completed download from alice - song.mp3\n")));
    // The row stays with how the download ended, until the user clears it.
    ASSERT_EQ(list()->topLevelItemCount(), 1);
    // Completion shows 100% although 99 was the last value reported, and blanks the speed and the
    // time left. The peer stays, and the text passed to completed() becomes the status.
    EXPECT_EQ(columns(item), (QStringList{"song.mp3", "4.0 KB", "100%", "", "", "Completed download from alice", "alice"}));
    EXPECT_EQ(view().stateOf(item), ui::RowState::Completed);
    EXPECT_FALSE(ui::qtTransferList().hasListedTransfers()) << "an ended row is no transfer in progress";
    EXPECT_EQ(r.song->refCount(), 1) << "the list and its updates gave their references back";
}

TEST_F(TransferListTest, TheArrowFollowsTheDirection) {
    struct Case {
        const char* name;
        SongRef song;
        ui::TransferImage arrow;
    };
    SongRef napster = TransferRecord::forNapster();
    napster->kind = transfer::KindNapster;
    napster->isUpload = true;  // a Napster record shows the download arrow in any case
    napster->fileName = "nap.mp3";
    Case cases[] = {
        {"download", TransferRecord::fromTicketEntry(transfer::KindDirect, "m?a.mp3?h?1?10?x?42?44100?128"),
         ui::TransferImage::DownloadArrow},
        {"upload", TransferRecord::forIncomingRequest("/music/b.mp3", 10), ui::TransferImage::UploadArrow},
        {"pushed upload", TransferRecord::fromPushRequest("shared?c.mp3?10.0.0.9?7000?10?42"),
         ui::TransferImage::UploadArrow},
        {"napster", napster, ui::TransferImage::DownloadArrow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTreeWidgetItem* item = listed(*c.song);
        ASSERT_NE(item, nullptr);
        // A new row has the hourglass whatever its direction, and the first status text brings the
        // arrow. This check therefore has to come before the event below.
        EXPECT_TRUE(hasImage(item, ui::TransferImage::Hourglass));
        onWorker([&] { c.song->statusText("Sending to"); });
        EXPECT_TRUE(test::processEventsUntil([&] { return hasImage(item, c.arrow); }));
    }
    EXPECT_TRUE(test::saveSnapshot(*list(), QStringLiteral("transferList-arrows")));
}

// One way for a transfer to end, with the single history line it must leave. The name also becomes
// part of the test's name.
struct TerminalCase {
    const char* name;
    std::function<void(TransferRecord&)> events;
    const char* history;
};
// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter;
// without it the output would be the raw bytes of the struct.
void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

class TransferListTerminalTest : public TransferListTest, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(TransferListTerminalTest, EndsTheRowWithItsHistoryLine) {
    Record r(transfer::KindDirect);
    // A second row that gets no ending event, to show that an ending touches only its own record.
    Record other(transfer::KindDirect, "other.mp3");
    listed(*other.song);
    ASSERT_NE(listed(*r.song), nullptr);
    onWorker([&] {
        // The peer has to be set before the ending event, because the cancelled case puts it into
        // its line: "Cancelled - bob - song.mp3".
        r.song->peerNameText("bob");
        GetParam().events(*r.song);
        r.song->statusText("after the end");  // reaches nobody
    });
    ASSERT_TRUE(rowEnds(*r.song));
    EXPECT_TRUE(historyEndsWith(QString::fromLatin1(GetParam().history)));
    // Exactly one line: an ending reported twice, or the late status text being logged, would
    // raise the count.
    EXPECT_EQ(history().count(QChar(u'\n')), 1) << history().toStdString();
    ASSERT_NE(row(*other.song), nullptr) << "other rows stay";
    EXPECT_EQ(columns(row(*other.song))[5], QStringLiteral("Waiting"));
    EXPECT_EQ(r.song->refCount(), 1);
    other.song->cancel();
}

// A failed connection and a failed handshake give the same line. The texts of completed() and
// interrupted() are passed on as they are, while fileError() turns its path into "Could not open"
// and the path. The last argument names each test after its case, so the names must be unique and
// valid in a test name.
INSTANTIATE_TEST_SUITE_P(
    Events, TransferListTerminalTest,
    ::testing::Values(
        TerminalCase{"ConnectFailed", [](TransferRecord& s) { s.connectFailed(); }, "Unable to connect - song.mp3\n"},
        TerminalCase{"HandshakeFailed", [](TransferRecord& s) { s.handshakeFailed(); }, "Unable to connect - song.mp3\n"},
        TerminalCase{"Completed", [](TransferRecord& s) { s.completed("Completed download from bob"); },
                     "Completed download from bob - song.mp3\n"},
        TerminalCase{"Cancelled", [](TransferRecord& s) { s.cancel(); }, "Cancelled - bob - song.mp3\n"},
        TerminalCase{"Interrupted", [](TransferRecord& s) { s.interrupted("bob cancelled download"); },
                     "bob cancelled download - song.mp3\n"},
        TerminalCase{"FileError", [](TransferRecord& s) { s.fileError("/home/u/Downloads/song.mp3"); },
                     "Could not open /home/u/Downloads/song.mp3 - song.mp3\n"}),
    [](const ::testing::TestParamInfo<TerminalCase>& info) { return std::string(info.param.name); });

// Order has to hold within each record's own stream of updates; nothing is expected about how the
// four streams mix.
TEST_F(TransferListTest, RowsFromManyTransferThreadsKeepTheirOrder) {
    constexpr int kRecords = 4;
    constexpr int kSteps = 300;
    std::vector<std::unique_ptr<Record>> records;
    for (int i = 0; i < kRecords; ++i)
        records.push_back(std::make_unique<Record>(transfer::KindDirect, "song" + std::to_string(i) + ".mp3"));
    std::vector<std::thread> threads;
    for (auto& r : records)
        threads.emplace_back([song = r->song] {
            // The thread starts reporting at once, without waiting for its row, so updates raised
            // before the row exists must not be lost.
            ui::qtTransferList().addTransferRow(*song);
            for (int p = 1; p <= kSteps; ++p) song->percentText(std::to_string(p));
            song->statusText("last");
        });
    // The GUI thread is blocked here and processes no events, so the rows and up to 301 updates
    // for each record pile up until the loop below. A worker that waited for the GUI thread inside
    // one of these calls would deadlock.
    for (auto& t : threads) t.join();
    for (auto& r : records) {
        ASSERT_TRUE(test::processEventsUntil([&] { return row(*r->song) != nullptr; }));
        QTreeWidgetItem* item = row(*r->song);
        // "last" is sent after all the percents, so once it shows, the final percent must already
        // be in place. With 300 steps that is "300%"; the column does not cap the number.
        EXPECT_TRUE(test::processEventsUntil([&] { return columns(item)[5] == QStringLiteral("last"); }));
        EXPECT_EQ(columns(item)[2], QString::number(kSteps) + "%") << "an earlier percent came after the last one";
    }
    // The joined threads have to go before new ones are added, because the next loop joins the
    // whole vector and joining a thread twice throws.
    threads.clear();
    for (auto& r : records) threads.emplace_back([song = r->song] { song->completed("done"); });
    for (auto& t : threads) t.join();
    for (auto& r : records) ASSERT_TRUE(rowEnds(*r->song));
    EXPECT_EQ(list()->topLevelItemCount(), kRecords) << "ended rows stay listed";
    for (int i = 0; i < kRecords; ++i)
        EXPECT_EQ(history().count(QStringLiteral("done - song%1.mp3\n").arg(i)), 1);
}

TEST_F(TransferListTest, ARecordThatEndedBeforeItWasListedLeavesNoRow) {
    Record r(transfer::KindDirect);
    r.song->connectFailed();
    onWorker([&] { ui::qtTransferList().addTransferRow(*r.song); });
    // The row is inserted and dropped again on the GUI thread, with no history line.
    EXPECT_TRUE(test::processEventsUntil([&] { return r.song->refCount() == 1; }));
    // One more round of events, so that a row or history line arriving late would still be caught
    // by the checks below.
    QApplication::processEvents();
    EXPECT_EQ(list()->topLevelItemCount(), 0);
    EXPECT_TRUE(history().isEmpty());
}

TEST_F(TransferListTest, ListedTransfersAreAnsweredFromTheSameList) {
    EXPECT_TRUE(ui::qtTransferList().mainWindowExists());
    Record r(transfer::KindDirect);
    listed(*r.song);
    bool fromWorker = false;
    // The question is asked from a worker thread, so the answer must not depend on being on the
    // GUI thread.
    onWorker([&] { fromWorker = ui::qtTransferList().hasListedTransfers(); });
    EXPECT_TRUE(fromWorker);
    onWorker([&] { r.song->completed("done"); });
    ASSERT_TRUE(rowEnds(*r.song));
    onWorker([&] { fromWorker = ui::qtTransferList().hasListedTransfers(); });
    EXPECT_FALSE(fromWorker);

    // qtTransferList() is reached without going through the window and must still answer after the
    // window is gone. Adding a record then has to do nothing, without keeping a reference.
    delete window.data();
    EXPECT_FALSE(ui::qtTransferList().mainWindowExists()) << "the window is gone: the dispatcher ends";
    Record late(transfer::KindDirect);
    ui::qtTransferList().addTransferRow(*late.song);
    EXPECT_EQ(late.song->refCount(), 1) << "nothing lists it, nothing holds it";
    late.song->cancel();
}

TEST_F(TransferListTest, LookupsOfListedTransfers) {
    std::vector<transfer::TransferRef> records = test::makeListedRecords();
    for (const transfer::TransferRef& song : records) listed(*song);
    // All cases are run against the same listed records. The expected value is an index into
    // records, and a negative one means that nothing may be found.
    for (const test::LookupCase& c : test::lookupCases()) {
        SCOPED_TRACE(c.name);
        transfer::TransferRef found;
        onWorker([&] {
            found = c.claim ? ui::qtTransferList().claimWaitingTransfer(c.peer, c.file, c.size)
                            : ui::qtTransferList().findListedTransfer(c.peer, c.file, c.size);
        });
        EXPECT_EQ(found.get(), c.expected < 0 ? nullptr : records[static_cast<std::size_t>(c.expected)].get());
        if (found) {
            // The three references are the one in the records vector, the list's own, and found.
            // The lookup thus returns a counted reference, which keeps the record alive even if
            // its row ends meanwhile.
            EXPECT_EQ(found->refCount(), 3) << "test, list and the caller";
        }
    }
    for (const transfer::TransferRef& song : records) song->cancel();
    for (const transfer::TransferRef& song : records) EXPECT_TRUE(rowEnds(*song));
}

TEST_F(TransferListTest, ACancelledOrUnlistedRelayedDownloadIsNotClaimed) {
    Record waiting(transfer::KindRelayed);
    // Both records have the same peer, name and size, so only their state can tell them apart in a
    // lookup.
    Record cancelled(transfer::KindRelayed);
    listed(*cancelled.song);
    cancelled.song->cancel();
    EXPECT_FALSE(ui::qtTransferList().claimWaitingTransfer("42", "song.mp3", 4096));
    // Not listed yet.
    EXPECT_FALSE(ui::qtTransferList().claimWaitingTransfer("42", "song.mp3", 4096));
    listed(*waiting.song);
    // Now the waiting record is listed and is found, although its cancelled twin matches the same
    // three values.
    EXPECT_EQ(ui::qtTransferList().claimWaitingTransfer("42", "song.mp3", 4096).get(), waiting.song);
    waiting.song->cancel();
}

TEST_F(TransferListTest, ARelayedDownloadCountsDownToItsTimeOut) {
    Record relayed(transfer::KindRelayed, "relayed.mp3");
    Record direct(transfer::KindDirect, "direct.mp3");
    Record connected(transfer::KindRelayed, "connected.mp3");
    Record claimed(transfer::KindRelayed, "claimed.mp3");
    // Five records, of which only the first should count down: the others are a direct download, a
    // relayed one whose peer is known, a relayed one that has been claimed, and one from a push
    // request.
    SongRef pushed(TransferRecord::fromPushRequest("shared?pushed.mp3?10.0.0.9?7000?10?42"));
    for (TransferRecord* s : {relayed.song, direct.song, connected.song, claimed.song, pushed.get()}) listed(*s);
    connected.song->peerNameText("carol");
    ASSERT_EQ(ui::qtTransferList().claimWaitingTransfer("42", "claimed.mp3", 4096).get(), claimed.song);
    // The peer name reaches the column through the event loop, so it is awaited before the ticks
    // start.
    ASSERT_TRUE(test::processEventsUntil([&] { return columns(row(*connected.song))[6] == "carol"; }));

    QTimer& timer = view().connectTimer();
    // SetUp() stopped the timer, but a stopped QTimer keeps its interval, so it can still be read
    // here.
    EXPECT_EQ(timer.interval(), 1500);
    EXPECT_EQ(ui::TransferListView::ConnectTimerId, 123);

    // Each tick shows the remaining value and then lowers it: the first shows 60 and the 61st
    // shows 0. No events are processed in between, so the tick itself must write the column.
    for (int left = 60; left >= 0; --left) {
        view().onConnectTimer();
        ASSERT_EQ(columns(row(*relayed.song))[6], QStringLiteral("%1 secs to connect").arg(left));
    }
    EXPECT_TRUE(history().isEmpty());
    view().onConnectTimer();  // the 62nd tick
    // The tick ends the record at once, but the row is released only when events are processed.
    // Until then row() still finds it and the "Timed out" text can be read.
    ASSERT_NE(row(*relayed.song), nullptr);
    EXPECT_EQ(columns(row(*relayed.song))[6], QStringLiteral("Timed out"));
    EXPECT_TRUE(relayed.song->ended());
    ASSERT_TRUE(rowEnds(*relayed.song));
    EXPECT_TRUE(historyEndsWith(QStringLiteral("Unable to connect - relayed.mp3\n")));

    // Only the relayed download that still waits for its peer counts.
    EXPECT_EQ(columns(row(*direct.song))[6], QString());
    EXPECT_EQ(columns(row(*connected.song))[6], QStringLiteral("carol"));
    EXPECT_EQ(columns(row(*claimed.song))[6], QString());
    EXPECT_EQ(columns(row(*pushed))[6], QString());
    // A countdown still at 60 proves that the ticks passed these records over, which their
    // unchanged columns alone would not show.
    for (TransferRecord* s : {direct.song, connected.song, claimed.song, pushed.get()}) {
        EXPECT_FALSE(s->ended());
        EXPECT_EQ(s->connectCountdown.load(), 60);
    }
    for (TransferRecord* s : {direct.song, connected.song, claimed.song, pushed.get()}) s->cancel();
}

TEST_F(TransferListTest, TheTimerRunsWithTheWindow) {
    // SetUp() stops the timer of the fixture's window, so a second window is needed to see the
    // timer as the constructor leaves it.
    auto* other = new ui::MainWindow(false, actions);
    EXPECT_TRUE(other->transferListView().connectTimer().isActive());
    EXPECT_EQ(other->transferListView().connectTimer().interval(), 1500);
    delete other;
}

TEST_F(TransferListTest, CancelDownloadAsksAndCancelsTheSelectedRow) {
    Record first(transfer::KindDirect, "first.mp3");
    Record second(transfer::KindDirect, "second.mp3");
    listed(*first.song);
    QTreeWidgetItem* item = listed(*second.song);
    second.song->peerNameText("dave");
    QPushButton* cancel = button("cancelDownloadButton");
    QPushButton* chat = button("chatButton");
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_EQ(chat->text(), QStringLiteral("Chat"));

    list()->setCurrentItem(item);
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_EQ(chat->text(), QStringLiteral("Chat with Tolver"));

    // The prompts are answered from this list, without a dialog. After No the question has been
    // asked but the record must still be active.
    prompts.setAnswers({core::MsgAnswer::No});
    cancel->click();
    ASSERT_EQ(prompts.asked().size(), 1u);
    EXPECT_EQ(prompts.asked()[0].text, "Are you sure you want to cancel the download ?");
    EXPECT_EQ(prompts.asked()[0].buttons, core::MsgButtons::YesNo);
    EXPECT_TRUE(second.song->isActive());

    // cancel() runs without transferListLock held: its observers may look the list up.
    std::atomic<bool> lockFree{false};
    class LockProbe : public test::RecordingObserver {
    public:
        explicit LockProbe(std::atomic<bool>& free) : free_(free) {}
        void cancelled(TransferRecord& s) override {
            // The lock is tried from another thread because the cancelling thread cannot test it
            // for itself: if it held the lock, a recursive mutex would let it in again and a plain
            // one would make the attempt undefined. get() waits for the answer, so it is stored
            // before cancelled() returns.
            free_ = std::async(std::launch::async, [] {
                        if (!ui::transferListLock().try_lock()) return false;
                        ui::transferListLock().unlock();
                        return true;
                    }).get();
            // Passing the event on to the base class records it, which the probe.has() check below
            // relies on.
            RecordingObserver::cancelled(s);
        }

    private:
        std::atomic<bool>& free_;
    } probe(lockFree);
    second.song->addObserver(&probe);

    prompts.setAnswers({core::MsgAnswer::Yes});
    cancel->click();
    EXPECT_FALSE(second.song->isActive());
    EXPECT_TRUE(probe.has("cancelled"));
    EXPECT_TRUE(lockFree);
    ASSERT_TRUE(rowEnds(*second.song));
    EXPECT_TRUE(historyEndsWith(QStringLiteral("Cancelled - dave - second.mp3\n")));
    EXPECT_TRUE(first.song->isActive());
    EXPECT_FALSE(cancel->isEnabled()) << "no row is selected any more";
    EXPECT_EQ(chat->text(), QStringLiteral("Chat"));
    first.song->cancel();
}

TEST_F(TransferListTest, CancelDownloadWithoutASelectionCancelsNothing) {
    Record r(transfer::KindDirect);
    listed(*r.song);
    prompts.setAnswers({core::MsgAnswer::Yes});
    // Called directly because the button is disabled while no row is selected. The question is
    // still asked, but a Yes then has no row to act on.
    view().onCancelDownload();
    EXPECT_EQ(prompts.asked().size(), 1u);
    EXPECT_TRUE(r.song->isActive());
    r.song->cancel();
}

TEST_F(TransferListTest, AClickOnTheEmptyPartOfTheListClearsTheSelection) {
    Record r(transfer::KindDirect);
    QTreeWidgetItem* item = listed(*r.song);
    // The window has to be shown and laid out first, or the item's rectangle and the size of the
    // viewport would not be usable for clicks.
    window->OnOpen();
    QApplication::processEvents();
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualItemRect(item).center());
    EXPECT_TRUE(item->isSelected());
    EXPECT_TRUE(button("cancelDownloadButton")->isEnabled());
    EXPECT_EQ(button("chatButton")->text(), QStringLiteral("Chat with Tolver"));

    // A point five pixels above the lower edge, well below the only row; the assertion makes sure
    // that no item lies there.
    const QPoint empty(10, list()->viewport()->height() - 5);
    ASSERT_EQ(list()->itemAt(empty), nullptr);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, empty);
    EXPECT_FALSE(item->isSelected());
    EXPECT_FALSE(button("cancelDownloadButton")->isEnabled());
    EXPECT_EQ(button("chatButton")->text(), QStringLiteral("Chat"));
    r.song->cancel();
}

// ---- What happened stays listed -------------------------------------------------------

TEST_F(TransferListTest, EndedRowsStayWithTheirEndUntilClearFinished) {
    Record done(transfer::KindDirect, "done.mp3");
    Record failed(transfer::KindDirect, "failed.mp3");
    Record cancelled(transfer::KindDirect, "cancelled.mp3");
    Record running(transfer::KindDirect, "running.mp3");
    for (Record* r : {&done, &failed, &cancelled, &running}) listed(*r->song);
    onWorker([&] {
        done.song->completed("Completed download from eve");
        failed.song->connectFailed();
        cancelled.song->cancel();
    });
    for (Record* r : {&done, &failed, &cancelled}) ASSERT_TRUE(rowEnds(*r->song));
    ASSERT_EQ(list()->topLevelItemCount(), 4);
    // Keyed by file name, because the position of a row depends on the order in which the records
    // were listed.
    std::map<QString, std::pair<ui::RowState, QString>> ends;
    for (int i = 0; i < list()->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list()->topLevelItem(i);
        ends[item->text(0)] = {view().stateOf(item), item->text(transfer::ColumnStatus)};
    }
    EXPECT_EQ(ends["done.mp3"], std::make_pair(ui::RowState::Completed, QStringLiteral("Completed download from eve")));
    EXPECT_EQ(ends["failed.mp3"], std::make_pair(ui::RowState::Failed, QStringLiteral("Unable to connect")));
    EXPECT_EQ(ends["cancelled.mp3"].first, ui::RowState::Cancelled);
    EXPECT_EQ(ends["running.mp3"].first, ui::RowState::Running);
    EXPECT_EQ(view().runningCount(), 1);
    for (Record* r : {&done, &failed, &cancelled}) EXPECT_EQ(r->song->refCount(), 1) << "the list let go";
    // The history keeps its lines as well.
    EXPECT_TRUE(history().contains(QStringLiteral("Completed download from eve - done.mp3\n")));
    EXPECT_TRUE(history().contains(QStringLiteral("Unable to connect - failed.mp3\n")));

    // Removes the completed, failed and cancelled rows in one go, leaving only the running one.
    button("clearFinishedButton")->click();
    ASSERT_EQ(list()->topLevelItemCount(), 1);
    EXPECT_EQ(list()->topLevelItem(0), row(*running.song));
    EXPECT_TRUE(history().contains(QStringLiteral("done.mp3"))) << "Clear Finished leaves the history alone";
    running.song->cancel();
}

TEST_F(TransferListTest, SizesSpeedsAndPercentAreShownAsPeopleReadThemAndSortByValue) {
    // Sizes are divided by 1024 but stop at MB: 2147483648 bytes show as 2048.0 MB and 5242880 as
    // 5.0 MB, while 900 is below 1024 and stays in bytes. The first is also one more than a signed
    // 32-bit integer can hold.
    Record big(transfer::KindDirect, "big.mp3", "2147483648");
    Record small(transfer::KindDirect, "small.mp3", "900");
    Record mid(transfer::KindDirect, "mid.mp3", "5242880");
    for (Record* r : {&big, &small, &mid}) listed(*r->song);
    onWorker([&] {
        // Rates come in as KB per second and are shown in a fitting unit: 1536.00 / 1024 gives 1.5
        // MB/s, and 0.50 * 1024 gives 512 bytes/s.
        big.song->rateText("1536.00");
        small.song->rateText("0.50");
        mid.song->rateText("20.00");
    });
    // The one worker raised mid's rate last, so once it shows, the rates of the other two have
    // been applied as well.
    ASSERT_TRUE(test::processEventsUntil([&] { return row(*mid.song)->text(3) == QStringLiteral("20.0 KB/s"); }));
    EXPECT_EQ(row(*big.song)->text(1), QStringLiteral("2048.0 MB")) << "as the site shows it";
    EXPECT_EQ(row(*small.song)->text(1), QStringLiteral("900 bytes"));
    EXPECT_EQ(row(*mid.song)->text(1), QStringLiteral("5.0 MB"));
    EXPECT_EQ(row(*big.song)->text(3), QStringLiteral("1.5 MB/s"));
    EXPECT_EQ(row(*small.song)->text(3), QStringLiteral("512 bytes/s"));

    auto order = [&] {
        QStringList names;
        for (int i = 0; i < list()->topLevelItemCount(); ++i) names << list()->topLevelItem(i)->text(0);
        return names;
    };
    EXPECT_EQ(order(), (QStringList{"mid.mp3", "small.mp3", "big.mp3"})) << "newest first until a title is clicked";
    window->OnOpen();
    QApplication::processEvents();
    QHeaderView* header = list()->header();
    // Clicks five pixels inside the left edge of the size column's title. Either direction is
    // accepted below, since the test does not fix which one a first click gives.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    const QStringList bySize = order();
    EXPECT_TRUE(bySize == (QStringList{"small.mp3", "mid.mp3", "big.mp3"}) ||
                bySize == (QStringList{"big.mp3", "mid.mp3", "small.mp3"}))
        << bySize.join(QStringLiteral(",")).toStdString();
    // Sorted as text, "1.5 MB/s" would come before "20.0 KB/s" and "512 bytes/s", giving big, mid,
    // small. By value the order is 0.5, 20 and 1536 KB/s, which is the reverse.
    list()->sortByColumn(3, Qt::AscendingOrder);
    EXPECT_EQ(order(), (QStringList{"small.mp3", "mid.mp3", "big.mp3"})) << "by speed, not by text";
    list()->sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(order(), (QStringList{"small.mp3", "mid.mp3", "big.mp3"}));
    for (Record* r : {&big, &small, &mid}) r->song->cancel();
}

// ---- The row menu ---------------------------------------------------------------------

QAction* menuAction(QMenu* menu, const char* name) { return menu->findChild<QAction*>(QString::fromLatin1(name)); }

TEST_F(TransferListTest, TheRowMenuOpensCopiesRemovesAndCancels) {
    std::vector<std::string> opened;
    // Takes the place of the real opener, so the test only notes the paths and starts no program.
    // The lambda refers to a local vector, so it must not be called after the test body has ended.
    view().setOpener([&](const std::string& path) {
        opened.push_back(path);
        return true;
    });
    Record done(transfer::KindDirect, "done.mp3");
    // This folder ends in a slash and the one below does not. The path expected further down has a
    // single slash before the file name, and the folder is opened without its trailing one.
    done.song->localDir = "/home/u/Music/";
    Record running(transfer::KindDirect, "running.mp3");
    running.song->localDir = "/home/u/Downloads";
    QTreeWidgetItem* doneItem = listed(*done.song);
    QTreeWidgetItem* runningItem = listed(*running.song);
    onWorker([&] { done.song->completed("Completed download from eve"); });
    ASSERT_TRUE(rowEnds(*done.song));

    // The caller owns the menu that rowMenu() returns. It is never shown here: trigger() runs an
    // action directly, and does nothing if the action is disabled.
    std::unique_ptr<QMenu> menu(view().rowMenu(doneItem));
    QStringList texts;
    for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts, (QStringList{"&Open", "Open Containing &Folder", "-", "&Cancel", "&Retry", "&Search the Site", "-",
                                  "Copy &Name", "Re&move from List"}));
    EXPECT_EQ(menu->defaultAction(), menuAction(menu.get(), "openAction"));
    EXPECT_TRUE(menuAction(menu.get(), "openAction")->isEnabled());
    EXPECT_FALSE(menuAction(menu.get(), "cancelAction")->isEnabled()) << "it has ended";
    EXPECT_FALSE(menuAction(menu.get(), "retryAction")->isEnabled()) << "nothing to fetch again";
    menuAction(menu.get(), "openAction")->trigger();
    menuAction(menu.get(), "openFolderAction")->trigger();
    EXPECT_EQ(opened, (std::vector<std::string>{"/home/u/Music/done.mp3", "/home/u/Music"}));
    menuAction(menu.get(), "copyNameAction")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("done.mp3"));

    // Enter opens the current row, as the menu's default does.
    window->OnOpen();
    QApplication::processEvents();
    list()->setCurrentItem(doneItem);
    QTest::keyClick(list(), Qt::Key_Return);
    EXPECT_EQ(opened.size(), 3u);
    // The Return key must do no more than open the file; the window has to stay up.
    EXPECT_TRUE(window->isVisible());

    // Takes the completed row out of the list, so doneItem must not be used from here on.
    menuAction(menu.get(), "removeAction")->trigger();
    EXPECT_EQ(list()->topLevelItemCount(), 1);

    // A running row: no Open yet, Cancel asks first, it cannot be removed while it runs.
    std::unique_ptr<QMenu> runningMenu(view().rowMenu(runningItem));
    EXPECT_FALSE(menuAction(runningMenu.get(), "openAction")->isEnabled());
    EXPECT_TRUE(menuAction(runningMenu.get(), "openFolderAction")->isEnabled());
    EXPECT_FALSE(menuAction(runningMenu.get(), "removeAction")->isEnabled());
    prompts.setAnswers({core::MsgAnswer::No});
    menuAction(runningMenu.get(), "cancelAction")->trigger();
    ASSERT_EQ(prompts.asked().size(), 1u);
    EXPECT_EQ(prompts.asked()[0].text, "Are you sure you want to cancel the download ?");
    EXPECT_TRUE(running.song->isActive());
    // Delete cancels the current row, with the same question.
    list()->setCurrentItem(runningItem);
    prompts.setAnswers({core::MsgAnswer::Yes});
    QTest::keyClick(list(), Qt::Key_Delete);
    // asked() keeps growing over the test: one question came from the menu and one from the key.
    EXPECT_EQ(prompts.asked().size(), 2u);
    EXPECT_FALSE(running.song->isActive());
    ASSERT_TRUE(rowEnds(*running.song));
    // A new menu for the same item, now that the row has ended. Unlike the completed row above, a
    // cancelled one can be retried.
    std::unique_ptr<QMenu> cancelledMenu(view().rowMenu(runningItem));
    EXPECT_TRUE(menuAction(cancelledMenu.get(), "retryAction")->isEnabled());
    EXPECT_TRUE(menuAction(cancelledMenu.get(), "removeAction")->isEnabled());
}

TEST_F(TransferListTest, ARightClickOnARowShowsItsMenu) {
    Record r(transfer::KindDirect);
    QTreeWidgetItem* item = listed(*r.song);
    window->OnOpen();
    QApplication::processEvents();
    QString shownName;
    // The menu runs an event loop of its own, so sendEvent() returns only when it closes. The
    // timer is therefore set beforehand: it fires inside that loop, notes the menu's name and
    // closes it. Without it the test would hang.
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            shownName = menu->objectName();
            menu->close();
        }
    });
    const QPoint at = list()->visualItemRect(item).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list()->viewport(), &event);
    EXPECT_EQ(shownName, QStringLiteral("transferRowMenu"));
    // The event was sent without a mouse press, so showing the menu must itself make the row under
    // the pointer current.
    EXPECT_EQ(list()->currentItem(), item);
    r.song->cancel();
}

TEST_F(TransferListTest, TheMenuKeyShowsTheCurrentRowsMenu) {
    Record first(transfer::KindDirect, "first.mp3");
    Record second(transfer::KindDirect, "second.mp3");
    listed(*first.song);
    QTreeWidgetItem* item = listed(*second.song);  // on top
    window->OnOpen();
    QApplication::processEvents();
    // New rows go on top, so index 1 is first.mp3, while second.mp3 is the row nearest the point
    // used in the event below.
    list()->setCurrentItem(list()->topLevelItem(1));
    QStringList shown;
    auto closeMenu = [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            shown << menu->objectName();
            // Copying the name puts the row's file name on the clipboard, which shows whose menu
            // was opened.
            menu->findChild<QAction*>(QStringLiteral("copyNameAction"))->trigger();
            menu->close();
        }
    };
    // A keyboard's menu event comes where the text cursor would be, not on a row.
    QTimer::singleShot(0, closeMenu);
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(1, 1), list()->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(list(), &event);
    EXPECT_EQ(shown, QStringList{"transferRowMenu"});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("first.mp3")) << "the menu of the current row";
    EXPECT_NE(list()->currentItem(), item);
    // Without a current row there is no menu.
    list()->setCurrentItem(nullptr);
    // Set again so that a menu opened by mistake would be closed instead of blocking the test.
    // With no menu open the callback finds no popup and leaves shown as it was.
    QTimer::singleShot(0, closeMenu);
    QApplication::sendEvent(list(), &event);
    EXPECT_EQ(shown.size(), 1);
    first.song->cancel();
    second.song->cancel();
}

// ---- Feedback in the notification area ------------------------------------------------

TEST_F(TransferListTest, TheTrayTipCountsRunningTransfersAndTheirSpeeds) {
    EXPECT_EQ(window->trayToolTip(), QStringLiteral("Tolvane Dovrel"));
    Record down(transfer::KindDirect, "down.mp3");
    SongRef up = TransferRecord::forIncomingRequest("/music/up.mp3", 10);
    TransferRecord* upload = up.get();
    listed(*down.song);
    listed(*upload);
    // The two rates must be kept apart by direction: the download's 100.00 counts as down and the
    // upload's 25.50 as up.
    onWorker([&] {
        down.song->rateText("100.00");
        upload->rateText("25.50");
    });
    ASSERT_TRUE(test::processEventsUntil([&] {
        return window->trayToolTip() == QStringLiteral("Tolvane Dovrel\n2 transfers: down 100.0 KB/s, up 25.5 KB/s");
    })) << window->trayToolTip().toStdString();
    // The icon is added only after the tip was worked out, so it has to take over the current text
    // and not start with the bare program name.
    window->addTrayIcon();
    EXPECT_EQ(window->trayIcon()->toolTip(), window->trayToolTip());
    // When the upload ends, its last rate must drop out of the sum: the tip goes to "up 0 bytes/s"
    // and to the singular "1 transfer".
    onWorker([&] { upload->cancel(); });
    ASSERT_TRUE(test::processEventsUntil([&] {
        return window->trayToolTip() == QStringLiteral("Tolvane Dovrel\n1 transfer: down 100.0 KB/s, up 0 bytes/s");
    })) << window->trayToolTip().toStdString();
    onWorker([&] { down.song->cancel(); });
    ASSERT_TRUE(test::processEventsUntil([&] { return window->trayToolTip() == QStringLiteral("Tolvane Dovrel"); }));
    EXPECT_EQ(window->trayIcon()->toolTip(), QStringLiteral("Tolvane Dovrel"));
}

TEST_F(TransferListTest, ACompletedOrFailedDownloadShowsATrayMessage) {
    // The window was created without a tray, so the messages are observed through the signal,
    // which does not need an icon.
    QSignalSpy messages(window.data(), &ui::MainWindow::trayMessageShown);
    Record done(transfer::KindDirect, "done.mp3");
    Record failed(transfer::KindDirect, "failed.mp3");
    Record cancelled(transfer::KindDirect, "cancelled.mp3");
    for (Record* r : {&done, &failed, &cancelled}) listed(*r->song);
    onWorker([&] {
        done.song->completed("Completed download from eve");
        failed.song->interrupted("eve cancelled download");
        cancelled.song->cancel();
    });
    for (Record* r : {&done, &failed, &cancelled}) ASSERT_TRUE(rowEnds(*r->song));
    ASSERT_EQ(messages.count(), 2) << "the user's own Cancel needs no message";
    // The messages come in the order in which the worker raised the events. Argument 0 is the
    // title, and argument 1 is the file name and the status on separate lines.
    EXPECT_EQ(messages.at(0).at(0).toString(), QStringLiteral("Download complete"));
    EXPECT_EQ(messages.at(0).at(1).toString(), QStringLiteral("done.mp3\nCompleted download from eve"));
    EXPECT_EQ(messages.at(1).at(0).toString(), QStringLiteral("Download failed"));
    EXPECT_EQ(messages.at(1).at(1).toString(), QStringLiteral("failed.mp3\neve cancelled download"));
}

// ---- Downloads an earlier run left unfinished -----------------------------------------

class UnfinishedActions : public NoActions {
public:
    explicit UnfinishedActions(std::string file) : file_(std::move(file)) {}
    // Opens the store from its file on each call, so the window sees only what was written there,
    // as a newly started program would.
    std::vector<core::UnfinishedDownloadEntry> unfinishedDownloads() override {
        std::vector<core::UnfinishedDownloadEntry> entries;
        for (const auto& d : transfer::UnfinishedDownloads(file_).list())
            entries.push_back({d.name, d.folder, d.peer, d.expectedSize, d.bytesSoFar});
        return entries;
    }
    void openStartPage() override { ++startPages; }
    // Only notes the request as "folder|name", so the test can check what was asked for without
    // any transfer starting.
    void resumeDownload(const std::string& folder, const std::string& name) override {
        resumed.push_back(folder + "|" + name);
    }
    int startPages = 0;
    std::vector<std::string> resumed;

private:
    std::string file_;
};

TEST_F(TransferListTest, ADownloadInterruptedInAnEarlierRunIsListedAgainReadyToResume) {
    test::TempDir dir;
    const std::string store = dir.file(transfer::UnfinishedDownloadsFileName);
    {
        // The earlier run: a quarter of the file arrived, then the program ended.
        transfer::UnfinishedDownloads earlier(store);
        test::writeSparseFile(dir.file("half.mp3"), "", 1048576);
        earlier.started({"half.mp3", dir.path(), "eve", 4194304, 0});
        // 1048576 of 4194304 bytes is a quarter, hence the "25%" and "1.0 MB of 4.0 MB" expected
        // below. The block then closes the store, so the next window can learn of the download
        // only from the file.
        earlier.stoppedAt(dir.path(), "half.mp3", 1048576);
    }
    UnfinishedActions restarted(store);
    // A second window beside the fixture's, for the restarted program. No events are processed
    // before the row is checked, so the constructor itself must list the unfinished download.
    ui::MainWindow next(false, restarted);
    auto* l = next.findChild<QTreeWidget*>(QStringLiteral("transferList"));
    ASSERT_EQ(l->topLevelItemCount(), 1);
    QTreeWidgetItem* item = l->topLevelItem(0);
    EXPECT_EQ(columns(item), (QStringList{"half.mp3", "4.0 MB", "25%", "", "", "Unfinished - 1.0 MB of 4.0 MB", "eve"}));
    EXPECT_EQ(next.transferListView().stateOf(item), ui::RowState::Unfinished);
    EXPECT_EQ(next.transferRowCountLocked(), 0) << "listed, not running";

    std::unique_ptr<QMenu> menu(next.transferListView().rowMenu(item));
    // Resume is the retry action under another text, so it is looked up by the same object name.
    QAction* resume = menuAction(menu.get(), "retryAction");
    ASSERT_NE(resume, nullptr);
    EXPECT_EQ(resume->text(), QStringLiteral("&Resume"));
    ASSERT_TRUE(resume->isEnabled());
    resume->trigger();
    EXPECT_EQ(restarted.resumed, std::vector<std::string>{dir.path() + "|half.mp3"});
    EXPECT_EQ(restarted.startPages, 0);
    menuAction(menu.get(), "searchSiteAction")->trigger();
    EXPECT_EQ(restarted.startPages, 1) << "the search that brings a new ticket, whose overwrite prompt resumes";
    next.findChild<QPushButton*>(QStringLiteral("clearFinishedButton"))->click();
    EXPECT_EQ(l->topLevelItemCount(), 1) << "what is still to be resumed is not cleared with the finished";
}

}  // namespace
// The Chat button hands the chat the peer of the row selected when it was pressed.
TEST_F(TransferListTest, TheChatButtonTakesThePeerOfTheSelectedRow) {
    // The ticket's peer field becomes the user id, while the name to display arrives separately
    // through peerNameText(). Giving them different values shows that the chat receives each in
    // its proper place.
    Record r(transfer::KindDirect, "song.mp3", "4096", "peer-session-7");
    QTreeWidgetItem* item = listed(*r.song);
    ASSERT_NE(item, nullptr);
    onWorker([&] { r.song->peerNameText("alice"); });
    ASSERT_TRUE(test::processEventsUntil([&] { return item->text(6) == QStringLiteral("alice"); }));

    // Pressed with no row selected, so the stored answer must say that none was, even though a
    // transfer is listed.
    button("chatButton")->click();
    auto none = ui::qtSelectedTransfer().selectedPeer();
    EXPECT_FALSE(none.rowSelected);

    list()->setCurrentItem(item);
    item->setSelected(true);
    // The selection is taken at the moment of the press, so the button has to be clicked again
    // before the new row is reported.
    button("chatButton")->click();
    auto selected = ui::qtSelectedTransfer().selectedPeer();
    EXPECT_TRUE(selected.rowSelected);
    ASSERT_TRUE(selected.peer.has_value());
    EXPECT_EQ(selected.peer->userId, "peer-session-7");
    EXPECT_EQ(selected.peer->name, "alice");
    onWorker([&] { r.song->cancel(); });
}

}  // namespace tdv

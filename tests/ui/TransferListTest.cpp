#include "core/History.h"
#include "support/FakeUi.h"
#include "support/ListedTransferCases.h"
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

#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include "support/NoMenuActions.h"

#include <gtest/gtest.h>

#include <functional>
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
        core::setPrompts(nullptr);
        core::setHistorySink(nullptr);
    }

    QTreeWidget* list() { return window->findChild<QTreeWidget*>(QStringLiteral("transferList")); }
    QPushButton* button(const char* name) { return window->findChild<QPushButton*>(QString::fromLatin1(name)); }
    QString history() { return window->findChild<QPlainTextEdit*>(QStringLiteral("historyLog"))->toPlainText(); }
    QTreeWidgetItem* row(TransferRecord& song) { return window->transferListView().rowOf(song); }
    ui::TransferListView& view() { return window->transferListView(); }

    // Lists the record as the download dispatcher does, from a thread of its own.
    QTreeWidgetItem* listed(TransferRecord& song) {
        onWorker([&] { ui::qtTransferList().addTransferRow(song); });
        EXPECT_TRUE(test::processEventsUntil([&] { return row(song) != nullptr; }));
        return row(song);
    }
    // Processes events until the row has gone.
    bool rowEnds(TransferRecord& song) {
        return test::processEventsUntil([&] { return row(song) == nullptr; });
    }
    bool historyEndsWith(const QString& line) {
        return test::processEventsUntil([&] { return history().endsWith(line); });
    }

    static QStringList columns(QTreeWidgetItem* item) {
        QStringList texts;
        for (int i = 0; i < item->columnCount(); ++i) texts << item->text(i);
        while (texts.size() < 7) texts << QString();
        return texts;
    }
    static bool hasImage(QTreeWidgetItem* item, ui::TransferImage image) {
        return item->icon(0).cacheKey() == ui::transferImage(image).cacheKey();
    }

    NoActions actions;
    QPointer<ui::MainWindow> window;
    test::FakePrompts prompts;
};

TEST_F(TransferListTest, ARowsColumnsThroughADownloadsLife) {
    Record r(transfer::KindDirect);
    QTreeWidgetItem* item = listed(*r.song);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(list()->topLevelItem(0), item);
    EXPECT_EQ(columns(item), (QStringList{"song.mp3", "4096", "", "", "", "Waiting", ""}));
    EXPECT_TRUE(hasImage(item, ui::TransferImage::Hourglass));
    EXPECT_EQ(item->data(0, Qt::UserRole).value<quintptr>(), reinterpret_cast<quintptr>(r.song));

    using ui::TransferImage;
    struct Step {
        const char* name;
        std::function<void(TransferRecord&)> events;
        QStringList columns;
        TransferImage image;
    };
    const Step steps[] = {
        {"started", [](TransferRecord& s) { s.transferStarted(); },
         {"song.mp3", "4096", "", "", "", "Waiting", ""}, TransferImage::Hourglass},
        {"connected", [](TransferRecord& s) { s.statusText("Connected"); },
         {"song.mp3", "4096", "", "", "", "Connected", ""}, TransferImage::DownloadArrow},
        {"queued remotely", [](TransferRecord& s) { s.statusText("Queued remotely"); },
         {"song.mp3", "4096", "", "", "", "Queued remotely", ""}, TransferImage::DownloadArrow},
        {"peer", [](TransferRecord& s) { s.peerNameText("alice"); },
         {"song.mp3", "4096", "", "", "", "Queued remotely", "alice"}, TransferImage::DownloadArrow},
        {"receiving",
         [](TransferRecord& s) {
             s.statusText("Getting from");
             s.fileNameText("song.mp3");
             s.rateText("12.50");
             s.timeLeftText("3 sec");
             s.percentText("45");
             s.progressText("1K of 4K (at 12K/sec)");
         },
         {"song.mp3", "4096", "45", "12.50", "3 sec", "Getting from", "alice"}, TransferImage::DownloadArrow},
        {"more progress",
         [](TransferRecord& s) {
             for (int p = 46; p <= 99; ++p) s.percentText(std::to_string(p));
         },
         {"song.mp3", "4096", "99", "12.50", "3 sec", "Getting from", "alice"}, TransferImage::DownloadArrow},
        {"retrying", [](TransferRecord& s) { s.transferRetrying(); },
         {"song.mp3", "4096", "99", "12.50", "3 sec", "Retrying", "alice"}, TransferImage::Hourglass},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        onWorker([&] { step.events(*r.song); });
        EXPECT_TRUE(test::processEventsUntil([&] { return columns(item) == step.columns; }))
            << columns(item).join(QStringLiteral("|")).toStdString();
        EXPECT_TRUE(hasImage(item, step.image));
        if (std::string(step.name) == "receiving") {
            EXPECT_TRUE(test::saveSnapshot(*window, QStringLiteral("MainWindow-transfer")));
        }
    }

    onWorker([&] { r.song->completed("Completed download from alice"); });
    ASSERT_TRUE(rowEnds(*r.song));
    EXPECT_TRUE(historyEndsWith(QStringLiteral("Completed download from alice - song.mp3\n")));
    EXPECT_EQ(list()->topLevelItemCount(), 0);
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
        EXPECT_TRUE(hasImage(item, ui::TransferImage::Hourglass));
        onWorker([&] { c.song->statusText("Sending to"); });
        EXPECT_TRUE(test::processEventsUntil([&] { return hasImage(item, c.arrow); }));
    }
    EXPECT_TRUE(test::saveSnapshot(*list(), QStringLiteral("transferList-arrows")));
}

struct TerminalCase {
    const char* name;
    std::function<void(TransferRecord&)> events;
    const char* history;
};
void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

class TransferListTerminalTest : public TransferListTest, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(TransferListTerminalTest, EndsTheRowWithItsHistoryLine) {
    Record r(transfer::KindDirect);
    Record other(transfer::KindDirect, "other.mp3");
    listed(*other.song);
    ASSERT_NE(listed(*r.song), nullptr);
    onWorker([&] {
        r.song->peerNameText("bob");
        GetParam().events(*r.song);
        r.song->statusText("after the end");  // reaches nobody
    });
    ASSERT_TRUE(rowEnds(*r.song));
    EXPECT_TRUE(historyEndsWith(QString::fromLatin1(GetParam().history)));
    EXPECT_EQ(history().count(QChar(u'\n')), 1) << history().toStdString();
    ASSERT_NE(row(*other.song), nullptr) << "other rows stay";
    EXPECT_EQ(columns(row(*other.song))[5], QStringLiteral("Waiting"));
    EXPECT_EQ(r.song->refCount(), 1);
    other.song->cancel();
}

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

TEST_F(TransferListTest, RowsFromManyTransferThreadsKeepTheirOrder) {
    constexpr int kRecords = 4;
    constexpr int kSteps = 300;
    std::vector<std::unique_ptr<Record>> records;
    for (int i = 0; i < kRecords; ++i)
        records.push_back(std::make_unique<Record>(transfer::KindDirect, "song" + std::to_string(i) + ".mp3"));
    std::vector<std::thread> threads;
    for (auto& r : records)
        threads.emplace_back([song = r->song] {
            ui::qtTransferList().addTransferRow(*song);
            for (int p = 1; p <= kSteps; ++p) song->percentText(std::to_string(p));
            song->statusText("last");
        });
    for (auto& t : threads) t.join();
    for (auto& r : records) {
        ASSERT_TRUE(test::processEventsUntil([&] { return row(*r->song) != nullptr; }));
        QTreeWidgetItem* item = row(*r->song);
        EXPECT_TRUE(test::processEventsUntil([&] { return columns(item)[5] == QStringLiteral("last"); }));
        EXPECT_EQ(columns(item)[2], QString::number(kSteps)) << "an earlier percent came after the last one";
    }
    threads.clear();
    for (auto& r : records) threads.emplace_back([song = r->song] { song->completed("done"); });
    for (auto& t : threads) t.join();
    for (auto& r : records) ASSERT_TRUE(rowEnds(*r->song));
    EXPECT_EQ(list()->topLevelItemCount(), 0);
    for (int i = 0; i < kRecords; ++i)
        EXPECT_EQ(history().count(QStringLiteral("done - song%1.mp3\n").arg(i)), 1);
}

TEST_F(TransferListTest, ARecordThatEndedBeforeItWasListedLeavesNoRow) {
    Record r(transfer::KindDirect);
    r.song->connectFailed();
    onWorker([&] { ui::qtTransferList().addTransferRow(*r.song); });
    // The row is inserted and dropped again on the GUI thread, with no history line.
    EXPECT_TRUE(test::processEventsUntil([&] { return r.song->refCount() == 1; }));
    QApplication::processEvents();
    EXPECT_EQ(list()->topLevelItemCount(), 0);
    EXPECT_TRUE(history().isEmpty());
}

TEST_F(TransferListTest, ListedTransfersAreAnsweredFromTheSameList) {
    EXPECT_TRUE(ui::qtTransferList().mainWindowExists());
    Record r(transfer::KindDirect);
    listed(*r.song);
    bool fromWorker = false;
    onWorker([&] { fromWorker = ui::qtTransferList().hasListedTransfers(); });
    EXPECT_TRUE(fromWorker);
    onWorker([&] { r.song->completed("done"); });
    ASSERT_TRUE(rowEnds(*r.song));
    onWorker([&] { fromWorker = ui::qtTransferList().hasListedTransfers(); });
    EXPECT_FALSE(fromWorker);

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
    for (const test::LookupCase& c : test::lookupCases()) {
        SCOPED_TRACE(c.name);
        transfer::TransferRef found;
        onWorker([&] {
            found = c.claim ? ui::qtTransferList().claimWaitingTransfer(c.peer, c.file, c.size)
                            : ui::qtTransferList().findListedTransfer(c.peer, c.file, c.size);
        });
        EXPECT_EQ(found.get(), c.expected < 0 ? nullptr : records[static_cast<std::size_t>(c.expected)].get());
        if (found) EXPECT_EQ(found->refCount(), 3) << "test, list and the caller";
    }
    for (const transfer::TransferRef& song : records) song->cancel();
    for (const transfer::TransferRef& song : records) EXPECT_TRUE(rowEnds(*song));
}

TEST_F(TransferListTest, ACancelledOrUnlistedRelayedDownloadIsNotClaimed) {
    Record waiting(transfer::KindRelayed);
    Record cancelled(transfer::KindRelayed);
    listed(*cancelled.song);
    cancelled.song->cancel();
    EXPECT_FALSE(ui::qtTransferList().claimWaitingTransfer("42", "song.mp3", 4096));
    // Not listed yet.
    EXPECT_FALSE(ui::qtTransferList().claimWaitingTransfer("42", "song.mp3", 4096));
    listed(*waiting.song);
    EXPECT_EQ(ui::qtTransferList().claimWaitingTransfer("42", "song.mp3", 4096).get(), waiting.song);
    waiting.song->cancel();
}

TEST_F(TransferListTest, ARelayedDownloadCountsDownToItsTimeOut) {
    Record relayed(transfer::KindRelayed, "relayed.mp3");
    Record direct(transfer::KindDirect, "direct.mp3");
    Record connected(transfer::KindRelayed, "connected.mp3");
    Record claimed(transfer::KindRelayed, "claimed.mp3");
    SongRef pushed(TransferRecord::fromPushRequest("shared?pushed.mp3?10.0.0.9?7000?10?42"));
    for (TransferRecord* s : {relayed.song, direct.song, connected.song, claimed.song, pushed.get()}) listed(*s);
    connected.song->peerNameText("carol");
    ASSERT_EQ(ui::qtTransferList().claimWaitingTransfer("42", "claimed.mp3", 4096).get(), claimed.song);
    ASSERT_TRUE(test::processEventsUntil([&] { return columns(row(*connected.song))[6] == "carol"; }));

    QTimer& timer = view().connectTimer();
    EXPECT_EQ(timer.interval(), 1500);
    EXPECT_EQ(ui::TransferListView::ConnectTimerId, 123);

    for (int left = 60; left >= 0; --left) {
        view().onConnectTimer();
        ASSERT_EQ(columns(row(*relayed.song))[6], QStringLiteral("%1 secs to connect").arg(left));
    }
    EXPECT_TRUE(history().isEmpty());
    view().onConnectTimer();  // the 62nd tick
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
    for (TransferRecord* s : {direct.song, connected.song, claimed.song, pushed.get()}) {
        EXPECT_FALSE(s->ended());
        EXPECT_EQ(s->connectCountdown.load(), 60);
    }
    for (TransferRecord* s : {direct.song, connected.song, claimed.song, pushed.get()}) s->cancel();
}

TEST_F(TransferListTest, TheTimerRunsWithTheWindow) {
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
            free_ = std::async(std::launch::async, [] {
                        if (!ui::transferListLock().try_lock()) return false;
                        ui::transferListLock().unlock();
                        return true;
                    }).get();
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
    view().onCancelDownload();
    EXPECT_EQ(prompts.asked().size(), 1u);
    EXPECT_TRUE(r.song->isActive());
    r.song->cancel();
}

TEST_F(TransferListTest, AClickOnTheEmptyPartOfTheListClearsTheSelection) {
    Record r(transfer::KindDirect);
    QTreeWidgetItem* item = listed(*r.song);
    window->OnOpen();
    QApplication::processEvents();
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualItemRect(item).center());
    EXPECT_TRUE(item->isSelected());
    EXPECT_TRUE(button("cancelDownloadButton")->isEnabled());
    EXPECT_EQ(button("chatButton")->text(), QStringLiteral("Chat with Tolver"));

    const QPoint empty(10, list()->viewport()->height() - 5);
    ASSERT_EQ(list()->itemAt(empty), nullptr);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, empty);
    EXPECT_FALSE(item->isSelected());
    EXPECT_FALSE(button("cancelDownloadButton")->isEnabled());
    EXPECT_EQ(button("chatButton")->text(), QStringLiteral("Chat"));
    r.song->cancel();
}

}  // namespace
// The Chat button hands the chat the peer of the row selected when it was pressed.
TEST_F(TransferListTest, TheChatButtonTakesThePeerOfTheSelectedRow) {
    Record r(transfer::KindDirect, "song.mp3", "4096", "peer-session-7");
    QTreeWidgetItem* item = listed(*r.song);
    ASSERT_NE(item, nullptr);
    onWorker([&] { r.song->peerNameText("alice"); });
    ASSERT_TRUE(test::processEventsUntil([&] { return item->text(6) == QStringLiteral("alice"); }));

    button("chatButton")->click();
    auto none = ui::qtSelectedTransfer().selectedPeer();
    EXPECT_FALSE(none.rowSelected);

    list()->setCurrentItem(item);
    item->setSelected(true);
    button("chatButton")->click();
    auto selected = ui::qtSelectedTransfer().selectedPeer();
    EXPECT_TRUE(selected.rowSelected);
    ASSERT_TRUE(selected.peer.has_value());
    EXPECT_EQ(selected.peer->userId, "peer-session-7");
    EXPECT_EQ(selected.peer->name, "alice");
    onWorker([&] { r.song->cancel(); });
}

}  // namespace tdv

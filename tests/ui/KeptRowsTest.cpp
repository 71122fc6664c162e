// The transfer list across a restart: ended rows kept in the program folder, and the
// one-action resume of a download an earlier run left unfinished.
#include "core/History.h"
#include "platform/Files.h"
#include "support/FakeUi.h"
#include "support/ManualClock.h"
#include "support/NoMenuActions.h"
#include "support/TempDir.h"
#include "transfer/DownloadTestKit.h"
#include "transfer/downloads/DownloadDestination.h"
#include "transfer/downloads/PendingDownloads.h"
#include "transfer/downloads/UnfinishedDownloads.h"
#include "transfer/protocol/LocalIdentity.h"
#include "transfer/records/EndedTransfers.h"
#include "transfer/records/TransferRecord.h"
#include "transfer/records/TransferRef.h"
#include "transfer/tickets/DownloadTickets.h"
#include "ui/MainWindow.h"
#include "ui/QtHistorySink.h"
#include "ui/QtTransferList.h"
#include "ui/TransferListView.h"
#include "UiTestSupport.h"

#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tdv {
namespace {

using transfer::TransferRecord;

// The window's actions over the stores of one program folder, as app/ wires them.
class StoredRowsActions : public test::NoMenuActions {
public:
    // Both stores are files under programFolder and nothing else is shared between objects, so a
    // second StoredRowsActions over the same folder stands for a later start of the program.
    explicit StoredRowsActions(const std::string& programFolder)
        : ended(platform::joinPath(programFolder, transfer::EndedTransfersFileName)),
          unfinished(platform::joinPath(programFolder, transfer::UnfinishedDownloadsFileName)) {}

    std::vector<core::EndedTransferRow> endedTransfers() override { return ended.list(); }
    void transferEnded(const core::EndedTransferRow& row) override { ended.add(row); }
    void endedTransferRemoved(const core::EndedTransferRow& row) override { ended.remove(row); }
    void endedTransfersCleared() override { ended.clear(); }
    // The view gets name, folder, peer and byte counts, but not how to reach the peer. That part
    // stays in the store, which is why a resume is asked for by folder and name and looked up
    // again there.
    std::vector<core::UnfinishedDownloadEntry> unfinishedDownloads() override {
        std::vector<core::UnfinishedDownloadEntry> entries;
        for (const auto& d : unfinished.list()) entries.push_back({d.name, d.folder, d.peer, d.expectedSize, d.bytesSoFar});
        return entries;
    }
    // The call is noted before it is passed on, as "folder|name". A test that leaves resume unset
    // gets just the note; the check matters because calling an empty std::function throws.
    void resumeDownload(const std::string& folder, const std::string& name) override {
        resumed.push_back(folder + "|" + name);
        if (resume) resume(folder, name);
    }
    void openStartPage() override { ++startPages; }

    transfer::EndedTransfers ended;
    transfer::UnfinishedDownloads unfinished;
    std::function<void(const std::string&, const std::string&)> resume;
    std::vector<std::string> resumed;
    int startPages = 0;
};

// A fixed signed-in member, so the ticket handler can start a download without a real session.
class SignedIn : public transfer::LocalIdentity {
public:
    std::string sessionUserId() override { return "1001"; }
    std::string memberName() override { return "alice"; }
};

QAction* menuAction(QMenu* menu, const char* name) { return menu->findChild<QAction*>(QString::fromLatin1(name)); }

// Reads the texts of columns 0 to 6, so one comparison covers a whole row and a mismatch prints
// all of it.
QStringList columns(QTreeWidgetItem* item) {
    QStringList texts;
    for (int i = 0; i < 7; ++i) texts << item->text(i);
    return texts;
}

class KeptRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(programFolder);
        std::filesystem::create_directories(downloads);
        core::setHistorySink(&ui::historySink());
        core::setPrompts(&prompts);
    }
    void TearDown() override {
        QApplication::processEvents();  // updates still on their way give their records back
        // Both pointers are global and prompts is a member of this fixture, so they are reset
        // before it is destroyed; otherwise the next test would start with a dangling pointer.
        core::setPrompts(nullptr);
        core::setHistorySink(nullptr);
    }

    // A window of a run over the program folder, its timer driven by the test.
    std::unique_ptr<ui::MainWindow> openWindow(StoredRowsActions& actions) {
        // The window works on the caller's actions. Callers declare the actions before the window,
        // so that the window is destroyed first.
        auto window = std::make_unique<ui::MainWindow>(/*trayAvailable=*/false, actions);
        window->transferListView().connectTimer().stop();
        return window;
    }
    static QTreeWidget* list(ui::MainWindow& window) {
        return window.findChild<QTreeWidget*>(QStringLiteral("transferList"));
    }
    // Gives the first row from the top with that file name, or nullptr when there is none; callers
    // check before they use it.
    static QTreeWidgetItem* rowNamed(ui::MainWindow& window, const QString& name) {
        QTreeWidget* l = list(window);
        for (int i = 0; i < l->topLevelItemCount(); ++i)
            if (l->topLevelItem(i)->text(0) == name) return l->topLevelItem(i);
        return nullptr;
    }
    // Lists the record as the download dispatcher does, from a thread of its own.
    static void listFromWorker(ui::MainWindow& window, TransferRecord& song) {
        // The join keeps the captured references valid and ends the worker before the wait begins.
        // The row itself appears while this thread processes events, hence the wait. A failed
        // ASSERT leaves just this helper, not the calling test.
        std::thread([&] { ui::qtTransferList().addTransferRow(song); }).join();
        ASSERT_TRUE(test::processEventsUntil([&] { return window.transferListView().rowOf(song) != nullptr; }));
    }

    // root comes first because the two paths below are initialised from it, in order of
    // declaration.
    test::TempDir root;
    const std::string programFolder = root.file("program");
    const std::string downloads = root.file("downloads");
    test::FakePrompts prompts;
};

TEST_F(KeptRowsTest, ARowStaysAfterCompletionAndAfterARestart) {
    {
        // The inner scope is the first run. Its records, window and stores are gone at the closing
        // brace, so what the second window lists can come from nowhere but the program folder.
        StoredRowsActions run(programFolder);
        auto window = openWindow(run);
        // The fifth part of the entry is the size in bytes: 4096 is shown as "4.0 KB" further
        // down, and 8192 as "8.0 KB".
        test::SongRef done(TransferRecord::fromTicketEntry(
            transfer::KindDirect, "music?done.mp3?10.0.0.7?6699?4096?x?42?44100?128"));
        test::SongRef failed(TransferRecord::fromTicketEntry(
            transfer::KindDirect, "music?failed.mp3?10.0.0.7?6699?8192?x?42?44100?128"));
        // The folder is kept with the ended row; the Open and Retry checks after the restart
        // depend on it.
        done->localDir = downloads;
        failed->localDir = downloads;
        listFromWorker(*window, *done);
        listFromWorker(*window, *failed);
        // One thread ends both records one after the other, so the order is certain: done.mp3
        // first, failed.mp3 last. The check for the latest end on top rests on this.
        std::thread([&] {
            done->peerNameText("eve");
            done->completed("Completed download from eve");
            failed->connectFailed();
        }).join();
        // Waits for the store and not for the list, because the rows are listed already and it is
        // the saving that the next start needs.
        ASSERT_TRUE(test::processEventsUntil([&] { return run.ended.list().size() == 2; }));
        EXPECT_EQ(list(*window)->topLevelItemCount(), 2) << "the rows stay in this run too";
    }
    // The next start, over the same program folder.
    StoredRowsActions next(programFolder);
    auto window = openWindow(next);
    ASSERT_EQ(list(*window)->topLevelItemCount(), 2);
    QTreeWidgetItem* done = rowNamed(*window, "done.mp3");
    QTreeWidgetItem* failed = rowNamed(*window, "failed.mp3");
    ASSERT_TRUE(done && failed);
    EXPECT_EQ(list(*window)->topLevelItem(0), failed) << "the latest end on top";
    EXPECT_EQ(columns(done), (QStringList{"done.mp3", "4.0 KB", "100%", "", "", "Completed download from eve", "eve"}));
    // The peer column is empty because this record failed before a peer name was set, and the
    // percent column because no byte arrived.
    EXPECT_EQ(columns(failed), (QStringList{"failed.mp3", "8.0 KB", "", "", "", "Unable to connect", ""}));
    EXPECT_EQ(window->transferListView().stateOf(done), ui::RowState::Completed);
    EXPECT_EQ(window->transferListView().stateOf(failed), ui::RowState::Failed);
    EXPECT_EQ(window->transferRowCountLocked(), 0) << "listed, not running";

    // Its actions work as in the run it ended in.
    std::vector<std::string> opened;
    // The opener is replaced so that no player is started; the path it would have been given is
    // noted instead.
    window->transferListView().setOpener([&](const std::string& path) {
        opened.push_back(path);
        return true;
    });
    std::unique_ptr<QMenu> doneMenu(window->transferListView().rowMenu(done));
    menuAction(doneMenu.get(), "openAction")->trigger();
    EXPECT_EQ(opened, std::vector<std::string>{platform::joinPath(downloads, "done.mp3")});
    std::unique_ptr<QMenu> failedMenu(window->transferListView().rowMenu(failed));
    ASSERT_TRUE(menuAction(failedMenu.get(), "retryAction")->isEnabled());
    // next.resume is unset here, so the retry ends at the recorded call and no download begins.
    menuAction(failedMenu.get(), "retryAction")->trigger();
    EXPECT_EQ(next.resumed, std::vector<std::string>{downloads + "|failed.mp3"});
    menuAction(failedMenu.get(), "searchSiteAction")->trigger();
    EXPECT_EQ(next.startPages, 1);

    // Remove from List and Clear Finished take the rows out of the file as well.
    menuAction(failedMenu.get(), "removeAction")->trigger();
    EXPECT_EQ(list(*window)->topLevelItemCount(), 1);
    // A new object reads the file again while next is still alive, which shows that the removal
    // was written at once and not at the end of the run.
    ASSERT_EQ(StoredRowsActions(programFolder).ended.list().size(), 1u);
    EXPECT_EQ(StoredRowsActions(programFolder).ended.list()[0].name, "done.mp3");
    window->findChild<QPushButton*>(QStringLiteral("clearFinishedButton"))->click();
    EXPECT_EQ(list(*window)->topLevelItemCount(), 0);
    EXPECT_TRUE(StoredRowsActions(programFolder).ended.list().empty());
}

TEST_F(KeptRowsTest, ResumeOnAnEarlierRunsRowStartsTheDownloadAtTheBytesOnDisk) {
    // part is 1048593 bytes, about a quarter of size. The odd 17 bytes would expose an offset
    // rounded to a block.
    const std::uint64_t size = 4194304, part = 1048576 + 17;
    {
        // The earlier run: part of the file arrived from eve, then the connection was lost.
        StoredRowsActions run(programFolder);
        ASSERT_TRUE(platform::writeFileAtomic(platform::joinPath(downloads, "half.mp3"), std::string(part, 'x')));
        // The entry starts with 0 bytes and stoppedAt then sets it to part, the same number as the
        // length of the file written above. Disk and store agree, as after a real break.
        run.unfinished.started({"half.mp3", downloads, "eve", size, 0,
                                transfer::PeerOfDownload{transfer::KindDirect, "music", "10.0.0.7", "6699", "x",
                                                         "2002", "44100", "128"}});
        run.unfinished.stoppedAt(downloads, "half.mp3", part);
        // The same folder and name as the unfinished entry: the same download is now in both
        // stores, and the next window must list it once.
        run.ended.add({"half.mp3", downloads, "eve", "Lost connection while downloading from eve", size,
                       core::TransferEnd::Failed, 1700000000, false});
    }
    StoredRowsActions next(programFolder);
    // The real ticket handler, with the checks and the queue the download flow uses.
    test::CallLog log;
    test::FakeLibrary library{log};
    test::ScriptedWindows windows{log};
    test::FakeSeams seams{log};
    test::FakeHistory history;
    SignedIn identity;
    test::TestSettings settings{root};
    // DloadDir ends with a slash while the stored folder does not. The record is expected to carry
    // the stored form, so the check of localDir below compares without the slash.
    settings.edit([&](core::Settings& s) {
        s.DloadDir = downloads + "/";
        s.UloadDir = downloads;
        s.AlwaysAsk = false;
    });
    test::ManualClock clock;
    transfer::PendingDownloads pending{clock};
    transfer::DownloadDestination destination{{settings.store, windows, library, seams, history}};
    transfer::DownloadTickets tickets{{identity, history, library, windows, seams, seams, destination, pending}};
    std::optional<transfer::ResumeOutcome> outcome;
    // Takes the place of the app's wiring from the menu to the ticket handler. value() throws if
    // the store has no entry for this folder and name, so a wrong key cannot pass unnoticed.
    next.resume = [&](const std::string& folder, const std::string& name) {
        outcome = tickets.resumeDownload(next.unfinished.find(folder, name).value());
    };

    auto window = openWindow(next);
    ASSERT_EQ(list(*window)->topLevelItemCount(), 1) << "the unfinished row stands for how its last try ended";
    QTreeWidgetItem* item = list(*window)->topLevelItem(0);
    EXPECT_EQ(window->transferListView().stateOf(item), ui::RowState::Unfinished);
    // The ended row is not just hidden behind the unfinished one: it is gone from the store by the
    // time the window is open.
    EXPECT_TRUE(next.ended.list().empty());
    std::unique_ptr<QMenu> menu(window->transferListView().rowMenu(item));
    QAction* resume = menuAction(menu.get(), "retryAction");
    // The action keeps the object name "retryAction", but on an unfinished row its text is Resume.
    ASSERT_EQ(resume->text(), QStringLiteral("&Resume"));
    resume->trigger();

    // outcome stays empty if the menu never reaches the handler, and an empty optional equals no
    // value, so this also proves that the call arrived.
    ASSERT_EQ(outcome, transfer::ResumeOutcome::Started);
    EXPECT_EQ(next.startPages, 0) << "no search: the peer is known";
    EXPECT_TRUE(prompts.asked().empty());
    ASSERT_EQ(pending.size(), 1u);
    // The stored peer data has made its way into a new record: host, port, user id and remote
    // folder below are those given to started() by the earlier run.
    test::SongRef record(pending.takeNext());
    EXPECT_EQ(record->host, "10.0.0.7");
    EXPECT_EQ(record->port, "6699");
    EXPECT_EQ(record->peerUserId(), "2002");
    EXPECT_EQ(record->remoteDir, "music");
    EXPECT_EQ(record->sizeText, std::to_string(size));
    EXPECT_EQ(record->resumeOffset, std::to_string(part)) << "the bytes on disk, as the overwrite prompt's Resume";
    EXPECT_EQ(record->localDir, downloads);

    // The dispatcher lists it: the running row takes the unfinished one's place.
    listFromWorker(*window, *record);
    // Still one row, now Running. Two rows would mean that the unfinished row was not matched to
    // the record by its file.
    ASSERT_EQ(list(*window)->topLevelItemCount(), 1);
    EXPECT_EQ(window->transferListView().stateOf(list(*window)->topLevelItem(0)), ui::RowState::Running);
    EXPECT_EQ(list(*window)->topLevelItem(0)->text(0), QStringLiteral("half.mp3"));
    record->cancel();
}

}  // namespace
}  // namespace tdv

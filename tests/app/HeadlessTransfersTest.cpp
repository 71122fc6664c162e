#include "app/HeadlessTransfers.h"
#include "core/History.h"
#include "support/FakeUi.h"
#include "support/ListedTransferCases.h"
#include "support/TempDir.h"
#include "transfer/RecordingObserver.h"
#include "transfer/records/TransferRecord.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tdv {
namespace {

using test::SongRef;
using transfer::TransferRecord;

transfer::TransferRef record(std::int32_t kind, const std::string& name = "song.mp3") {
    return TransferRecord::fromTicketEntry(kind, ("music?" + name + "?10.0.0.7?6699?4096?x?42?44100?128").c_str());
}

class HeadlessTransfersTest : public ::testing::Test {
protected:
    void SetUp() override { core::setHistorySink(&history); }
    // The sink is global and history belongs to the fixture, so the pointer is cleared before
    // history is destroyed.
    void TearDown() override { core::setHistorySink(nullptr); }
    test::FakeHistory history;
    app::HeadlessTransferList list;
};

struct TerminalCase {
    const char* name;
    std::function<void(TransferRecord&)> events;
    const char* line;
};

TEST_F(HeadlessTransfersTest, TerminalEventsWriteTheirHistoryLinesAndLeaveTheList) {
    const TerminalCase cases[] = {
        {"connectFailed", [](TransferRecord& s) { s.connectFailed(); }, "Unable to connect - song.mp3\r\n"},
        {"handshakeFailed", [](TransferRecord& s) { s.handshakeFailed(); }, "Unable to connect - song.mp3\r\n"},
        {"completed", [](TransferRecord& s) { s.completed("Completed upload to fay"); },
         "Completed upload to fay - song.mp3\r\n"},
        {"cancelled", [](TransferRecord& s) { s.cancel(); }, "Cancelled - fay - song.mp3\r\n"},
        {"interrupted", [](TransferRecord& s) { s.interrupted("fay cancelled uploading"); },
         "fay cancelled uploading - song.mp3\r\n"},
        {"fileError", [](TransferRecord& s) { s.fileError("/srv/song.mp3"); }, "Could not open /srv/song.mp3 - song.mp3\r\n"},
    };
    for (const TerminalCase& c : cases) {
        SCOPED_TRACE(c.name);
        SongRef held = record(transfer::KindDirect);
        TransferRecord* song = held.get();
        list.addTransferRow(*song);
        EXPECT_TRUE(list.hasListedTransfers());
        EXPECT_EQ(song->refCount(), 2);
        const std::size_t before = history.lines().size();
        std::thread([&] {
            song->transferStarted();
            song->statusText("Sending to");
            song->peerNameText("fay");
            song->percentText("50");
            c.events(*song);
        }).join();
        const auto lines = history.lines();
        ASSERT_EQ(lines.size(), before + 1) << "only the terminal event writes a line";
        EXPECT_EQ(lines.back(), c.line);
        EXPECT_FALSE(list.hasListedTransfers());
        EXPECT_EQ(song->refCount(), 1) << "the list let go of the record";
    }
}

TEST_F(HeadlessTransfersTest, ARecordThatEndedBeforeItWasListedWritesNothing) {
    SongRef held = record(transfer::KindDirect);
    TransferRecord* song = held.get();
    song->connectFailed();
    list.addTransferRow(*song);
    EXPECT_FALSE(list.hasListedTransfers());
    EXPECT_TRUE(history.lines().empty());
    EXPECT_EQ(song->refCount(), 1);
    EXPECT_TRUE(list.mainWindowExists()) << "the dispatcher keeps running without a window";
}

TEST_F(HeadlessTransfersTest, LookupsOfListedTransfers) {
    std::vector<transfer::TransferRef> records = test::makeListedRecords();
    for (const transfer::TransferRef& song : records) list.addTransferRow(*song);
    for (const test::LookupCase& c : test::lookupCases()) {
        SCOPED_TRACE(c.name);
        const transfer::TransferRef found = c.claim ? list.claimWaitingTransfer(c.peer, c.file, c.size)
                                                    : list.findListedTransfer(c.peer, c.file, c.size);
        EXPECT_EQ(found.get(), c.expected < 0 ? nullptr : records[static_cast<std::size_t>(c.expected)].get());
        if (found) {
            EXPECT_EQ(found->refCount(), 3) << "test, list and the caller";
        }
    }
    // An ended record is found no more.
    records[2]->cancel();
    EXPECT_FALSE(list.findListedTransfer("42", "Song.mp3", 5000));
    for (std::size_t i = 0; i < records.size(); ++i)
        if (i != 2) records[i]->cancel();
    EXPECT_FALSE(list.hasListedTransfers());
}

// Lookups take record locks under the list's lock while terminal events, raised under
// their record's lock, reach the list's observer: the two must never wait for each other.
TEST_F(HeadlessTransfersTest, LookupsAndEndingTransfersOnManyThreads) {
    constexpr int kRecords = 200;
    std::vector<transfer::TransferRef> songs;
    for (int i = 0; i < kRecords; ++i) {
        songs.push_back(record(transfer::KindRelayed, "s" + std::to_string(i) + ".mp3"));
        list.addTransferRow(*songs.back());
    }
    std::atomic<bool> done{false};
    std::atomic<int> claimed{0};
    std::vector<std::thread> lookups;
    for (int t = 0; t < 3; ++t)
        lookups.emplace_back([&, t] {
            for (int i = t; !done; i = (i + 3) % kRecords) {
                if (list.claimWaitingTransfer("42", "s" + std::to_string(i) + ".mp3", 4096)) ++claimed;
                list.hasListedTransfers();
            }
        });
    std::thread ending([&] {
        for (const transfer::TransferRef& s : songs) s->completed("done");
    });
    ending.join();
    done = true;
    for (auto& t : lookups) t.join();
    EXPECT_FALSE(list.hasListedTransfers());
    EXPECT_EQ(history.lines().size(), static_cast<std::size_t>(kRecords));
    EXPECT_LE(claimed.load(), kRecords) << "each one claimed at most once";
}

TEST(HeadlessDownloadWindowsTest, CautiousAnswers) {
    test::TempDir dir;
    std::string folder = dir.path();
    app::HeadlessDownloadWindows windows([&] { return folder; });

    auto answer = windows.askSaveAs("song.mp3", "MP3 Files (*.mp3)|*.mp3|All Files (*.*)|*.*||", "");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->path, dir.file("song.mp3"));
    EXPECT_FALSE(answer->dontAskAgain) << "the setting stays as it is";

    folder = dir.path() + "/";
    answer = windows.askSaveAs("song.mp3", "", "");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->path, dir.file("song.mp3"));

    folder = dir.file("missing");
    EXPECT_FALSE(windows.askSaveAs("song.mp3", "", "").has_value()) << "no folder is made up";
    folder.clear();
    EXPECT_FALSE(windows.askSaveAs("song.mp3", "", "").has_value());

    SongRef song(record(transfer::KindDirect));
    EXPECT_FALSE(windows.askOverwrite(dir.file("song.mp3"), *song)) << "never overwrites";
    EXPECT_EQ(song->resumeOffset, "0");
    windows.showSelfDownloadNotice("Oops\r\n");
    windows.showDownload(*song);
    EXPECT_EQ(song->refCount(), 1) << "nothing holds the record";
}

}  // namespace
}  // namespace tdv

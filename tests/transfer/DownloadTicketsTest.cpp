#include "transfer/tickets/DownloadTickets.h"

#include <gtest/gtest.h>

#include "DownloadTestKit.h"
#include "ProtocolTestKit.h"
#include "transfer/downloads/DownloadDestination.h"
#include "transfer/downloads/PendingDownloads.h"
#include "transfer/records/TransferTexts.h"

namespace tdv::transfer {
namespace {

using test::downloadList;
using test::entryText;

class TicketHandlingTest : public ::testing::Test {
protected:
    const std::int64_t liveBefore = TransferRecord::liveCount();  // records of other tests may live on
    void SetUp() override {
        std::filesystem::create_directories(downloads);
        settings.edit([&](core::Settings& s) {
            s.DloadDir = downloads + "/";
            s.UloadDir = downloads;
            s.AlwaysAsk = false;
        });
    }
    void TearDown() override {
        queued.clear();
        EXPECT_EQ(TransferRecord::liveCount(), liveBefore) << "every record is given back";
    }

    void handle(const std::string& ticket) {
        tickets.handleTicket(ticket);
        while (pending.size() > 0) queued.push_back(std::make_unique<test::SongRef>(pending.takeNext()));
    }
    std::vector<std::string> queuedNames() {
        std::vector<std::string> names;
        for (const auto& r : queued) names.push_back((*r)->fileName);
        return names;
    }

    test::TempDir root;
    const std::string downloads = root.file("downloads");
    test::CallLog log;
    test::FakeLibrary library{log};
    test::ScriptedWindows windows{log};
    test::FakeSeams seams{log};
    test::FakeHistory history;
    test::FakeIdentity identity{"1001", "alice"};
    test::TestSettings settings{root};
    test::ManualClock clock;
    PendingDownloads pending{clock};
    DownloadDestination destination{{settings.store, windows, library, seams, history}};
    DownloadTickets tickets{{identity, history, library, windows, seams, seams, destination, pending}};
    std::vector<std::unique_ptr<test::SongRef>> queued;
};

class UnsafeNameTest : public TicketHandlingTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnsafeNameTest, IsSkippedWithoutAQuestionAndTheNextEntryIsHandled) {
    handle(downloadList({{0, entryText(GetParam())}, {0, entryText("next.mp3")}}));
    EXPECT_EQ(queuedNames(), std::vector<std::string>{"next.mp3"});
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"risky:next.mp3", "show:next.mp3"}));
}

INSTANTIATE_TEST_SUITE_P(Names, UnsafeNameTest,
                         ::testing::Values("a\\b.mp3", "..", ".", "dir/x.mp3", "../x.mp3", "c:x.mp3", "\\..\\x.mp3"));

TEST_F(TicketHandlingTest, ADirectEntryIsCheckedPlacedShownAndQueued) {
    handle(downloadList({{0, entryText("song.mp3")}}));
    ASSERT_EQ(queued.size(), 1u);
    const TransferRecord& record = **queued[0];
    EXPECT_EQ(record.kind, KindDirect);
    EXPECT_EQ(record.localDir, downloads);
    EXPECT_EQ(record.peerUserId(), "2002");
    EXPECT_EQ(record.sizeText, "5000");
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"risky:song.mp3", "show:song.mp3"}));
    EXPECT_TRUE(history.lines().empty());
}

TEST_F(TicketHandlingTest, AnEntryWithTooFewFieldsIsSkipped) {
    handle(downloadList({{0, "music?a.mp3?host?1"}, {0, "music??a.mp3?h?1?2?x?3?4"}, {0, entryText("next.mp3")}}));
    EXPECT_EQ(queuedNames(), std::vector<std::string>{"next.mp3"});
}

TEST_F(TicketHandlingTest, ALoggedOutPeersEntryGoesToTheQueueWithoutAnyQuestion) {
    settings.edit([](core::Settings& s) { s.AlwaysAsk = true; });
    handle(downloadList({{3, ""}, {3, "whatever it says"}}));
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ((*queued[0])->kind, KindPeerLoggedOut);
    EXPECT_EQ((*queued[1])->kind, KindPeerLoggedOut);
    EXPECT_TRUE(log.calls().empty()) << "no risky check, save-as or window for a file that is not there";
}

TEST_F(TicketHandlingTest, DecliningARiskyFileEndsTheWholeTicket) {
    library.declined = {"setup.exe"};
    handle(downloadList({{0, entryText("setup.exe")}, {0, entryText("next.mp3")}, {3, ""}}));
    EXPECT_TRUE(queued.empty());
    EXPECT_EQ(log.calls(), std::vector<std::string>{"risky:setup.exe"});
}

TEST_F(TicketHandlingTest, AFileOfThisClientItselfIsRejectedAndTheNextEntryHandled) {
    handle(downloadList({{0, entryText("mine.mp3", "1001")}, {0, entryText("theirs.mp3", "10010")}}));
    const std::string line = "Oops, you are downloading mine.mp3 from yourself!\r\n";
    EXPECT_EQ(history.lines(), std::vector<std::string>{line});
    EXPECT_EQ(log.count("notice:" + line), 1u);
    EXPECT_EQ(queuedNames(), std::vector<std::string>{"theirs.mp3"});
}

TEST_F(TicketHandlingTest, ARelayedEntryAsksTheServiceToRelayAfterItIsShown) {
    handle(downloadList({{1, entryText("song & more.mp3", "2002", "10.0.0.5", "6699", "0012345", "music\\rock")}}));
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ((*queued[0])->kind, KindRelayed);
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"risky:song & more.mp3", "show:song & more.mp3",
                                                     "relay:2002|music\\rock|song & more.mp3|0012345"}));
}

TEST_F(TicketHandlingTest, ACancelledSaveAsSkipsOnlyThatEntry) {
    settings.edit([](core::Settings& s) { s.AlwaysAsk = true; });
    windows.saveAs = {std::nullopt, DownloadWindows::SaveAsAnswer{downloads + "/b.mp3", false}};
    handle(downloadList({{0, entryText("a.mp3")}, {0, entryText("b.mp3")}}));
    EXPECT_EQ(queuedNames(), std::vector<std::string>{"b.mp3"});
}

TEST_F(TicketHandlingTest, NapsterTicketsWithoutTheGatewayAreReportedAsNotHandled) {
    handle("SearchOtherServers?12?artist");
    handle(test::napsterDownload("\"song.mp3\"4000?abc?more?"));
    EXPECT_EQ(history.lines(),
              (std::vector<std::string>{"Tickets of the kind SearchOtherServers are not handled by this version\r\n",
                                        "Tickets of the kind DownloadOtherServers are not handled by this version\r\n"}));
    EXPECT_TRUE(queued.empty());
    EXPECT_TRUE(log.calls().empty());
}

TEST_F(TicketHandlingTest, ASearchTicketGoesWholeToTheGateway) {
    seams.napster = true;
    handle("SearchOtherServers?12?artist title");
    EXPECT_EQ(log.calls(), std::vector<std::string>{"napsterSearch:SearchOtherServers?12?artist title"});
}

TEST_F(TicketHandlingTest, ANapsterDownloadBecomesARecordOfTheNapsterKind) {
    seams.napster = true;
    library.declined = {"tune.exe"};
    handle(test::napsterDownload("nick \"tune.exe\"4000?abc123?more?"));
    ASSERT_EQ(queued.size(), 1u);
    const TransferRecord& record = **queued[0];
    EXPECT_EQ(record.kind, KindNapster);
    EXPECT_EQ(record.retriesLeft.load(), 2);
    EXPECT_EQ(record.fileName, "tune.exe");
    EXPECT_EQ(record.sizeText, "4000");
    EXPECT_EQ(record.napsterMd5, "abc123");
    EXPECT_EQ(record.napsterExtra, "more");
    EXPECT_EQ(record.localDir, downloads);
    EXPECT_EQ(log.calls(), std::vector<std::string>{"show:tune.exe"}) << "no risky check applies";
}

TEST_F(TicketHandlingTest, ANapsterDownloadWhoseNameLeavesTheFolderIsDropped) {
    seams.napster = true;
    handle(test::napsterDownload("\"../../.profile\"10?abc?more?"));
    handle(test::napsterDownload("\"song.mp3\"4000?abc?more"));
    EXPECT_TRUE(queued.empty());
    EXPECT_TRUE(log.calls().empty());
}

}  // namespace
}  // namespace tdv::transfer

/*
 * Feeds ticket texts and rows of unfinished downloads to DownloadTickets and checks which records
 * reach the pending queue, which calls were made in what order, and what the history says. The
 * fakes share one CallLog, so comparing the whole log proves both the order of the steps and that
 * no further question was asked. The handle and resume helpers drain the pending queue into
 * queued, whose references keep the records alive until TearDown releases them and compares the
 * live count. The resume tests reuse that fixture and add partial files on disk together with the
 * peer kept for them.
 */
#include "transfer/tickets/DownloadTickets.h"

#include <gtest/gtest.h>

#include "DownloadTestKit.h"
#include "ProtocolTestKit.h"
#include "transfer/downloads/DownloadDestination.h"
#include "platform/Files.h"
#include "transfer/downloads/PendingDownloads.h"
#include "transfer/downloads/UnfinishedDownloads.h"
#include "transfer/records/TransferTexts.h"
#include "transfer/tickets/TicketFormat.h"

namespace tdv::transfer {
namespace {

using test::downloadList;
using test::entryText;

class TicketHandlingTest : public ::testing::Test {
protected:
    // Declared first and so initialised before the other members: the count in TearDown is
    // compared with the state before this test built anything.
    const std::int64_t liveBefore = TransferRecord::liveCount();  // records of other tests may live on
    void SetUp() override {
        std::filesystem::create_directories(downloads);
        settings.edit([&](core::Settings& s) {
            // The setting ends in a slash while the tests expect localDir without one, so the
            // placed records also show that the slash is dropped.
            s.DloadDir = downloads + "/";
            s.UloadDir = downloads;
            s.AlwaysAsk = false;
        });
    }
    void TearDown() override {
        // The references in queued keep their records alive, so they have to go before the live
        // count is compared.
        queued.clear();
        EXPECT_EQ(TransferRecord::liveCount(), liveBefore) << "every record is given back";
    }

    // Runs one ticket to its end, then empties the pending queue in the order takeNext gives, so
    // tests can compare names by position and a second call starts with an empty queue.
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
    // Has to stand before the fakes that are built on it, since members are initialised in the
    // order of their declaration.
    test::CallLog log;
    test::FakeLibrary library{log};
    test::ScriptedWindows windows{log};
    test::FakeSeams seams{log};
    test::FakeHistory history;
    // The id of this client itself. The entries of entryText come from user 2002 unless a test
    // says otherwise, so they are not taken for the client's own files.
    test::FakeIdentity identity{"1001", "alice"};
    test::TestSettings settings{root};
    test::ManualClock clock;
    PendingDownloads pending{clock};
    DownloadDestination destination{{settings.store, windows, library, seams, history}};
    // Built after the parts it is given. The one seams fake fills two of its dependencies, so the
    // calls of both end up in the same log.
    DownloadTickets tickets{{identity, history, library, windows, seams, seams, destination, pending}};
    std::vector<std::unique_ptr<test::SongRef>> queued;
};

class UnsafeNameTest : public TicketHandlingTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnsafeNameTest, IsSkippedWithoutAQuestionAndTheNextEntryIsHandled) {
    handle(downloadList({{0, entryText(GetParam())}, {0, entryText("next.mp3")}}));
    EXPECT_EQ(queuedNames(), std::vector<std::string>{"next.mp3"});
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"risky:next.mp3", "show:next.mp3"}));
}

// Both kinds of slash, the two directory names and a drive prefix are covered, so the check must
// not depend on which separator the platform itself uses.
INSTANTIATE_TEST_SUITE_P(Names, UnsafeNameTest,
                         ::testing::Values("a\\b.mp3", "..", ".", "dir/x.mp3", "../x.mp3", "c:x.mp3", "\\..\\x.mp3"));

TEST_F(TicketHandlingTest, ADirectEntryIsCheckedPlacedShownAndQueued) {
    handle(downloadList({{0, entryText("song.mp3")}}));
    ASSERT_EQ(queued.size(), 1u);
    // The first star goes through the unique_ptr, the second through the SongRef to the record.
    const TransferRecord& record = **queued[0];
    EXPECT_EQ(record.kind, KindDirect);
    EXPECT_EQ(record.localDir, downloads);
    EXPECT_EQ(record.peerUserId(), "2002");
    EXPECT_EQ(record.sizeText, "5000");
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"risky:song.mp3", "show:song.mp3"}));
    EXPECT_TRUE(history.lines().empty());
}

TEST_F(TicketHandlingTest, AnEntryWithTooFewFieldsIsSkipped) {
    // A full entry has nine fields. The first one here has four; the second has nine pieces, but
    // the one in the place of the name is empty.
    handle(downloadList({{0, "music?a.mp3?host?1"}, {0, "music??a.mp3?h?1?2?x?3?4"}, {0, entryText("next.mp3")}}));
    EXPECT_EQ(queuedNames(), std::vector<std::string>{"next.mp3"});
}

TEST_F(TicketHandlingTest, ALoggedOutPeersEntryGoesToTheQueueWithoutAnyQuestion) {
    // With AlwaysAsk on, an ordinary entry would bring up the save-as question, so the empty log
    // below really shows that these entries bypass it.
    settings.edit([](core::Settings& s) { s.AlwaysAsk = true; });
    handle(downloadList({{3, ""}, {3, "whatever it says"}}));
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ((*queued[0])->kind, KindPeerLoggedOut);
    EXPECT_EQ((*queued[1])->kind, KindPeerLoggedOut);
    EXPECT_TRUE(log.calls().empty()) << "no risky check, save-as or window for a file that is not there";
}

TEST_F(TicketHandlingTest, DecliningARiskyFileEndsTheWholeTicket) {
    library.declined = {"setup.exe"};
    // The last entry would be queued without any question if it were reached, so an empty queue
    // proves that handling stopped at the refusal and did not just skip one file.
    handle(downloadList({{0, entryText("setup.exe")}, {0, entryText("next.mp3")}, {3, ""}}));
    EXPECT_TRUE(queued.empty());
    EXPECT_EQ(log.calls(), std::vector<std::string>{"risky:setup.exe"});
}

TEST_F(TicketHandlingTest, AFileOfThisClientItselfIsRejectedAndTheNextEntryHandled) {
    // The second id begins with this client's own 1001: a comparison by prefix would reject 10010
    // too, so the ids have to be compared whole.
    handle(downloadList({{0, entryText("mine.mp3", "1001")}, {0, entryText("theirs.mp3", "10010")}}));
    const std::string line = "Oops, you are downloading mine.mp3 from yourself!\r\n";
    EXPECT_EQ(history.lines(), std::vector<std::string>{line});
    // The notice carries the very text of the history line, line end included, and comes once.
    EXPECT_EQ(log.count("notice:" + line), 1u);
    EXPECT_EQ(queuedNames(), std::vector<std::string>{"theirs.mp3"});
}

TEST_F(TicketHandlingTest, ARelayedEntryAsksTheServiceToRelayAfterItIsShown) {
    // The ampersand, the backslash and the leading zeros of the size have to reach the relay
    // request unchanged, so the fields are passed on as text: 0012345 must not become 12345.
    handle(downloadList({{1, entryText("song & more.mp3", "2002", "10.0.0.5", "6699", "0012345", "music\\rock")}}));
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ((*queued[0])->kind, KindRelayed);
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"risky:song & more.mp3", "show:song & more.mp3",
                                                     "relay:2002|music\\rock|song & more.mp3|0012345"}));
}

TEST_F(TicketHandlingTest, ACancelledSaveAsSkipsOnlyThatEntry) {
    settings.edit([](core::Settings& s) { s.AlwaysAsk = true; });
    // The answers are used up in order: the empty one cancels a.mp3, the second places b.mp3.
    // Unlike a declined risky file, a cancelled question does not end the ticket.
    windows.saveAs = {std::nullopt, DownloadWindows::SaveAsAnswer{downloads + "/b.mp3", false}};
    handle(downloadList({{0, entryText("a.mp3")}, {0, entryText("b.mp3")}}));
    EXPECT_EQ(queuedNames(), std::vector<std::string>{"b.mp3"});
}

TEST_F(TicketHandlingTest, NapsterTicketsWithoutTheGatewayAreReportedAsNotHandled) {
    handle("SearchOtherServers?12?artist");
    handle(test::napsterDownload("\"song.mp3\"4000?abc?more?"));
    // The kind named in each line is the ticket's text before its first question mark. The report
    // goes to the history alone; the empty log below rules out a notice.
    EXPECT_EQ(history.lines(),
              (std::vector<std::string>{"Tickets of the kind SearchOtherServers are not handled by this version\r\n",
                                        "Tickets of the kind DownloadOtherServers are not handled by this version\r\n"}));
    EXPECT_TRUE(queued.empty());
    EXPECT_TRUE(log.calls().empty());
}

TEST_F(TicketHandlingTest, ASearchTicketGoesWholeToTheGateway) {
    seams.napster = true;
    // The kind word and the number have to arrive along with the search text, so nothing may be
    // cut off before the ticket is passed on.
    handle("SearchOtherServers?12?artist title");
    EXPECT_EQ(log.calls(), std::vector<std::string>{"napsterSearch:SearchOtherServers?12?artist title"});
}

TEST_F(TicketHandlingTest, ANapsterDownloadBecomesARecordOfTheNapsterKind) {
    seams.napster = true;
    // Declining this name makes the missing check visible: if the risky question were asked, the
    // file would be refused and the queue would stay empty.
    library.declined = {"tune.exe"};
    // The name is what stands between the quotes, so the nick before them is ignored. After the
    // closing quote come the size 4000, then abc123 and more, each ended by a question mark.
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
    // This name is harmless, but the last field lacks its closing question mark, and a ticket cut
    // short like this is dropped as well.
    handle(test::napsterDownload("\"song.mp3\"4000?abc?more"));
    EXPECT_TRUE(queued.empty());
    EXPECT_TRUE(log.calls().empty());
}

// ---- An unfinished download of an earlier run, resumed from its row -------------------

class ResumeTest : public TicketHandlingTest {
protected:
    // A partial file of the download folder, listed as the receive loop lists it.
    UnfinishedDownload partial(const std::string& name, std::size_t bytes, std::uint64_t expected = 5000) {
        // The file is written anew on each call, so its length on disk matches the byte count in
        // the row returned below.
        test::writeText(platform::joinPath(downloads, name), std::string(bytes, 'x'));
        // The row takes a copy of bob as he is now, so a test that wants another peer has to
        // change bob before it calls partial.
        return {name, downloads, "bob", expected, bytes, bob};
    }
    // The queue is drained whatever the outcome, so a record queued by a resume that reports a
    // refusal would show up in queued.
    ResumeOutcome resume(const UnfinishedDownload& download) {
        const ResumeOutcome outcome = tickets.resumeDownload(download);
        while (pending.size() > 0) queued.push_back(std::make_unique<test::SongRef>(pending.takeNext()));
        return outcome;
    }
    // The fields follow the order of a ticket entry but leave out name and size, which the row of
    // the unfinished download supplies itself.
    PeerOfDownload bob{KindDirect, "music", "10.0.0.9", "6700", "x", "2002", "44100", "128"};
};

TEST_F(ResumeTest, StartsTheDownloadFromTheSamePeerAtTheBytesOnDisk) {
    const UnfinishedDownload download = partial("half.mp3", 1200);
    ASSERT_EQ(resume(download), ResumeOutcome::Started);
    ASSERT_EQ(queued.size(), 1u);
    const TransferRecord& record = **queued[0];
    EXPECT_EQ(record.kind, KindDirect);
    EXPECT_EQ(record.fileName, "half.mp3");
    EXPECT_EQ(record.remoteDir, "music");
    EXPECT_EQ(record.host, "10.0.0.9");
    EXPECT_EQ(record.port, "6700");
    // The size stays that of the whole file, not the 3800 bytes still to come; only resumeOffset
    // tells that 1200 are there already.
    EXPECT_EQ(record.sizeText, "5000");
    EXPECT_EQ(record.peerUserId(), "2002");
    EXPECT_EQ(record.freq, "44100");
    EXPECT_EQ(record.bitrate, "128");
    EXPECT_EQ(record.localDir, downloads);
    EXPECT_EQ(record.resumeOffset, "1200");
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"risky:half.mp3", "show:half.mp3"})) << "no prompt";
    EXPECT_TRUE(history.lines().empty());
}

TEST_F(ResumeTest, ARelayedDownloadAsksTheServiceToRelayAgain) {
    bob.kind = KindRelayed;
    ASSERT_EQ(resume(partial("pushed.mp3", 10)), ResumeOutcome::Started);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ((*queued[0])->kind, KindRelayed);
    EXPECT_EQ((*queued[0])->resumeOffset, "10");
    // The relay request too names the full 5000, although 10 bytes are on disk.
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"risky:pushed.mp3", "show:pushed.mp3",
                                                     "relay:2002|music|pushed.mp3|5000"}));
}

TEST_F(ResumeTest, YourOwnFileOrADeclinedWarningStartsNothing) {
    bob.peerUserId = identity.sessionUserId();
    EXPECT_EQ(resume(partial("mine.mp3", 10)), ResumeOutcome::Declined);
    EXPECT_EQ(history.lines(), (std::vector<std::string>{"Oops, you are downloading mine.mp3 from yourself!\r\n"}));
    // Back to another user's id, so that the second refusal can come only from the declined
    // warning.
    bob.peerUserId = "2002";
    library.declined.insert("risky.exe");
    EXPECT_EQ(resume(partial("risky.exe", 10)), ResumeOutcome::Declined);
    EXPECT_TRUE(queued.empty());
}

// What a tampered list could ask for: nothing that a ticket could not, nothing outside
// the folders downloads go to, and no file but the partial one.
TEST_F(ResumeTest, KeptFieldsThatATicketCouldNotCarryOrAFolderOutsideTheDownloadsStartNothing) {
    const std::string outside = root.file("elsewhere");
    std::filesystem::create_directories(outside);
    // A file of the right name and length lies outside as well, so the folder cases cannot be
    // refused merely because the file is missing.
    test::writeText(platform::joinPath(outside, "song.mp3"), "xx");
    // The path of this link begins with the download folder but leads out of it, so comparing path
    // texts is not enough to keep a resume inside.
    std::filesystem::create_directory_symlink(outside, downloads + "/link");
    // Each case spoils one thing in a row that is otherwise resumable. The length 5 keeps the NUL
    // inside the port's string. A remoteDir of MaxEntryLength characters uses up the limit alone,
    // so the other fields push the entry beyond it. An expectedSize of 2 equals the two bytes on
    // disk, which leaves nothing to fetch.
    struct Case {
        const char* what;
        std::function<void(UnfinishedDownload&)> tamper;
    } cases[] = {
        {"no peer kept", [](UnfinishedDownload& d) { d.from.reset(); }},
        {"a \"?\" that shifts the fields", [](UnfinishedDownload& d) { d.from->host = "10.0.0.9?6701"; }},
        {"a NUL that cuts the entry", [](UnfinishedDownload& d) { d.from->port = std::string("6700\0", 5); }},
        {"an empty field", [](UnfinishedDownload& d) { d.from->freq.clear(); }},
        {"an entry longer than a ticket's",
         [](UnfinishedDownload& d) { d.from->remoteDir = std::string(MaxEntryLength, 'm'); }},
        {"a folder outside the download folder", [&](UnfinishedDownload& d) { d.folder = outside; }},
        {"a way out through \"..\"", [&](UnfinishedDownload& d) { d.folder = downloads + "/../elsewhere"; }},
        {"a way out through a link", [&](UnfinishedDownload& d) { d.folder = downloads + "/link"; }},
        {"a name that leads out", [](UnfinishedDownload& d) { d.name = "../elsewhere/song.mp3"; }},
        {"a file no longer there", [](UnfinishedDownload& d) { d.name = "gone.mp3"; }},
        {"a file already as long as the size", [](UnfinishedDownload& d) { d.expectedSize = 2; }},
    };
    for (const Case& c : cases) {
        // A new row for each case, so the changes do not add up and the case named in c.what is
        // the only reason for the refusal.
        UnfinishedDownload download = partial("song.mp3", 2);
        c.tamper(download);
        EXPECT_EQ(resume(download), ResumeOutcome::NotResumable) << c.what;
    }
    EXPECT_TRUE(queued.empty());
    // Still the two bytes written above: no refused case has cut or extended the file outside.
    EXPECT_EQ(test::fileText(platform::joinPath(outside, "song.mp3")), "xx");
    // The same list entry, untampered, is resumed.
    EXPECT_EQ(resume(partial("song.mp3", 2)), ResumeOutcome::Started);
}

TEST_F(ResumeTest, APartialFileInsideASharedFolderIsResumedThere) {
    const std::string picked = root.file("picked/sub");
    std::filesystem::create_directories(picked);
    // The shared folders stand in one text, divided by semicolons; the space after the semicolon
    // must not become part of the second path. The partial file lies one level below that folder.
    settings.edit([&](core::Settings& s) { s.UloadDir = downloads + "; " + root.file("picked"); });
    test::writeText(platform::joinPath(picked, "there.mp3"), "abc");
    // The row's folder ends in a slash, yet localDir is expected without it. The 3 is the length
    // of the text abc written above.
    ASSERT_EQ(resume({"there.mp3", picked + "/", "bob", 5000, 3, bob}), ResumeOutcome::Started);
    EXPECT_EQ((*queued.at(0))->localDir, picked);
    EXPECT_EQ((*queued.at(0))->resumeOffset, "3");
}

}  // namespace
}  // namespace tdv::transfer

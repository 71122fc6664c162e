// The whole download flow over loopback: a ticket is handled, the dispatcher lists the
// record and starts its download thread, which runs the direct download dialogue with an
// uploading client (the engine's own request table and incoming dialogue, serving files
// from memory) and then the receive loop.
#include "transfer/downloads/DownloadFlow.h"

#include <gtest/gtest.h>

#include <list>
#include <map>

#include "DownloadTestKit.h"
#include "FakeSettings.h"
#include "ProtocolTestKit.h"
#include "support/Eventually.h"
#include "transfer/protocol/AdmissionMessages.h"
#include "transfer/downloads/ReceiveLoop.h"
#include "transfer/TransferEngine.h"

namespace tdv::transfer {
namespace {

namespace fs = std::filesystem;
using test::downloadList;
using test::entryText;
using test::patternBytes;

// The send loop's side, from memory: the offer, then the bytes from the offset, with the
// control bytes an older peer expects.
class MemoryUploads : public UploadServer {
public:
    // Replaces whatever was stored under the same path. It is locked because the serving threads
    // read the map while a test may still be adding to it.
    void add(const std::string& path, std::string bytes) {
        std::lock_guard<std::mutex> g(mutex_);
        files_[path] = std::move(bytes);
    }
    // An unknown path gives nullopt, which stays distinct from a known file of zero bytes.
    std::optional<std::int64_t> requestedFileSize(const std::string& path) override {
        std::lock_guard<std::mutex> g(mutex_);
        const auto it = files_.find(path);
        if (it == files_.end()) return std::nullopt;
        return static_cast<std::int64_t>(it->second.size());
    }
    void sendFile(PeerConnection& socket, const std::string& path, std::int64_t size, std::int64_t offset) override {
        std::string bytes;
        {
            // The bytes are copied out under the lock, so the blocking socket calls below run
            // without it and several connections can be served at once.
            std::lock_guard<std::mutex> g(mutex_);
            bytes = files_[path];
        }
        // Raised before the offer, because offerToStart comes back only with the peer's answer,
        // and rowEnded lets no time pass until it sees this flag.
        offered = true;
        if (offerToStart(socket) != OfferAnswer::Accepted) return;
        const std::size_t block = socket.peerIsCurrent ? 65536 : 2048;
        // Starts at the resume offset, and substr cuts the last block to what is left. For 307200
        // bytes from offset 100000 the blocks start at 100000, 165536, 231072 and 296608, the last
        // one holding 10592 bytes.
        for (auto at = static_cast<std::size_t>(offset); at < static_cast<std::size_t>(size); at += block) {
            if (!socket.sendBytes(std::string_view(bytes).substr(at, block))) return;
            char answer = 0;
            // An older peer gets an "O" after every block, the last included, and must return one
            // before the next block goes out; anything else ends the sending.
            if (!socket.peerIsCurrent && (!socket.sendBytes("O") || socket.receiveExact(&answer, 1) != 1 || answer != 'O'))
                return;
        }
    }
    std::atomic<bool> offered{false};  // "Begin" is on its way

private:
    std::mutex mutex_;
    std::map<std::string, std::string> files_;
};

// A client that accepts connections and serves them with the engine's incoming dialogue.
class Uploader {
public:
    Uploader(platform::Clock& clock, PeerBanners banners)
        : identity_("2002", "bob"), handshake_(std::move(banners), identity_),
          table_(handshake_, history_, uploads, relayed_, receiver_) {
        // Port 0 lets the system pick a free port, which port() reads back for the ticket.
        EXPECT_TRUE(listener_.bind("127.0.0.1", 0) && listener_.listen(4));
        // The loop ends at the first invalid socket, which is what shutting down the listener
        // brings about. The clock is captured by reference and must outlive this object.
        accepting_ = std::thread([this, &clock] {
            for (;;) {
                platform::TcpSocket accepted = listener_.accept();
                if (!accepted.valid()) return;
                served_.emplace_back([this, &clock, s = std::move(accepted)]() mutable {
                    PeerConnection socket(std::move(s), clock);
                    runIncomingDialogue(socket, table_);
                });
            }
        });
    }
    // The order matters: the shutdown releases accept(), joining the accepting thread means
    // served_ can no longer grow, and only then can the list be walked and its threads joined. The
    // members those threads use are destroyed afterwards.
    ~Uploader() {
        listener_.shutdown();
        accepting_.join();
        for (auto& t : served_) t.join();
    }
    std::string port() const { return std::to_string(listener_.localPort()); }

    MemoryUploads uploads;

private:
    test::FakeIdentity identity_;
    PeerHandshake handshake_;
    test::FakeHistory history_;
    test::ScriptedRelayed relayed_;
    test::RecordingReceiver receiver_;
    // Declared after everything its constructor refers to, since members are built in declaration
    // order and destroyed in reverse.
    RequestTable table_;
    platform::TcpSocket listener_;
    std::thread accepting_;
    std::list<std::thread> served_;
};

// Builds a complete downloading client on a manual clock. Each member is declared after the ones
// it is given, so the flow, which refers to nearly all of them, comes last.
class DownloadFlowTest : public ::testing::Test {
protected:
    const std::int64_t liveBefore = TransferRecord::liveCount();  // records of other tests may live on

    void SetUp() override {
        fs::create_directories(downloads);
        settings.edit([&](core::Settings& s) {
            // Both settings name one folder, and edit() derives SharedFolders from UloadDir, so
            // finished downloads land in a shared folder.
            s.DloadDir = downloads;
            s.UloadDir = downloads;
            s.AlwaysAsk = false;
        });
        // The engine takes the loop in its constructor, so the loop exists first and can get the
        // engine's slots only now, before a download starts.
        loop.useDownloadSlots(engine.downloadSlots());
    }
    void TearDown() override {
        // The flow goes first because it holds a reference to the list. Both can hold records, so
        // the live count is compared only after both are gone.
        flow.reset();
        list.reset();
        EXPECT_EQ(TransferRecord::liveCount(), liveBefore) << "every record is given back";
    }

    // The dispatcher past its start-up pause, waiting for records.
    void startDispatcher() {
        flow->startDispatcher();
        // The dispatcher must already be asleep when the clock moves; an advance made earlier
        // would not count towards its pause.
        ASSERT_TRUE(clock.waitForWaiters(1));
        clock.advance(DispatcherStartDelayMs);
    }
    // The download of row i has ended; time runs only once the uploader has made its
    // offer, so a download's admission never gives up before the offer can arrive.
    bool rowEnded(std::size_t i, MemoryUploads* uploads = nullptr) {
        // Polled in real time, as observer(i) has no meaning until the row exists.
        if (!test::eventually([&] { return list->rowCount() > i; })) return false;
        // A download that ends before any offer also stops this wait, so the caller sees its
        // events instead of a time-out here.
        if (uploads && !test::eventually([&] { return uploads->offered.load() || list->observer(i).terminalCount() > 0; }))
            return false;
        return clock.runUntil([&] { return list->observer(i).terminalCount() == 1; });
    }
    std::string path(const std::string& name) const { return downloads + "/" + name; }

    test::TempDir root;
    const std::string downloads = root.file("downloads");
    test::ManualClock clock;
    test::CallLog log;
    test::FakeLibrary library{log};
    test::ScriptedWindows windows{log};
    test::FakeSeams seams{log};
    test::FakeHistory history;
    test::FakeIdentity identity{"1001", "alice"};
    test::TestSettings settings{root};
    test::FakeSettings engineSettings{3};
    test::ScriptedUploads noUploads;
    test::ScriptedRelayed noRelayed;
    ReceiveLoop loop{clock, library};
    TransferEngine engine{{clock, engineSettings, identity, history, noUploads, loop, noRelayed, test::TestBanners,
                           "127.0.0.1:1"}};
    std::unique_ptr<test::FakeTransferList> list = std::make_unique<test::FakeTransferList>(log);
    // The one seams object is passed three times, as relay requester, folder sharing and Napster
    // tickets.
    std::unique_ptr<DownloadFlow> flow = std::make_unique<DownloadFlow>(DownloadFlowCollaborators{
        clock, settings.store, identity, history, library, *list, windows, seams, seams, seams,
        engine.directDownload(), loop});
};

TEST_F(DownloadFlowTest, AClickedFileArrivesByteForByteAndJoinsTheShares) {
    Uploader bob(clock, test::TestBanners);
    // 716803 bytes make ten full blocks of 65536 and a last one of 61443, so a short final block
    // is covered too.
    const std::string data = patternBytes(700 * 1024 + 3);
    // The key is the ticket entry's folder and name joined by a backslash; the two must agree for
    // the file to be found.
    bob.uploads.add("music\\rock\\song.mp3", data);
    startDispatcher();
    flow->handleTicket(downloadList(
        {{0, entryText("song.mp3", "2002", "127.0.0.1", bob.port(), std::to_string(data.size()), "music\\rock")}}));
    ASSERT_TRUE(rowEnded(0, &bob.uploads));

    EXPECT_TRUE(test::fileText(path("song.mp3")) == data);
    const auto events = list->observer(0).events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "transferStarted");
    EXPECT_TRUE(list->observer(0).has("status:Connected"));
    // The ticket carries only the user id 2002, so the name has to come from the uploader's own
    // identity.
    EXPECT_TRUE(list->observer(0).has("peerName:bob"));
    EXPECT_EQ(events.back(), "completed:Completed download from bob");
    EXPECT_EQ(log.count("share:song.mp3|" + downloads), 1u);
    EXPECT_EQ(list->song(0)->peerUserId(), "2002");
}

TEST_F(DownloadFlowTest, AnOlderUploaderIsReachedWithTheOlderBannerAndControlBytes) {
    // Only the older banner matches the downloader's, so the two sides can agree on nothing newer.
    Uploader old(clock, PeerBanners{"ANOTHER CLIENT 2000", test::TestBanners.older});
    // 40971 bytes make 21 blocks of the older size, the last of 11 bytes.
    const std::string data = patternBytes(20 * 2048 + 11);
    old.uploads.add("music\\song.mp3", data);
    startDispatcher();
    flow->handleTicket(
        downloadList({{0, entryText("song.mp3", "2002", "127.0.0.1", old.port(), std::to_string(data.size()))}}));
    ASSERT_TRUE(rowEnded(0, &old.uploads));
    EXPECT_EQ(list->observer(0).last(), "completed:Completed download from bob");
    EXPECT_TRUE(test::fileText(path("song.mp3")) == data);
}

TEST_F(DownloadFlowTest, AResumeAsksForTheRestOnly) {
    Uploader bob(clock, test::TestBanners);
    const std::string data = patternBytes(300 * 1024);
    bob.uploads.add("music\\song.mp3", data);
    // The first 100000 bytes are already on disk. The scripted overwrite prompt writes the offset
    // into the record, and the final comparison fails if the rest is joined at the wrong place.
    test::writeText(path("song.mp3"), data.substr(0, 100000));
    windows.overwrite = true;
    windows.resumeOffset = "100000";  // as the overwrite prompt's Resume sets it
    startDispatcher();
    flow->handleTicket(
        downloadList({{0, entryText("song.mp3", "2002", "127.0.0.1", bob.port(), std::to_string(data.size()))}}));
    ASSERT_TRUE(rowEnded(0, &bob.uploads));
    EXPECT_EQ(list->observer(0).last(), "completed:Completed download from bob");
    EXPECT_TRUE(test::fileText(path("song.mp3")) == data);
    EXPECT_EQ(log.count("overwrite:" + path("song.mp3")), 1u);
}

TEST_F(DownloadFlowTest, TheDispatcherListsInOrderAndStartsOnlyWhatItConnectsTo) {
    std::string closedPort;
    {
        // The probe binds but never listens, and its port is released at the end of the scope, so
        // a connection there is refused.
        platform::TcpSocket probe;
        ASSERT_TRUE(probe.bind("127.0.0.1", 0));
        closedPort = std::to_string(probe.localPort());
    }
    startDispatcher();
    flow->handleTicket(downloadList({{3, ""},
                                     {1, entryText("relayed.mp3", "2002", "10.0.0.9", "6699")},
                                     {0, entryText("direct.mp3", "2003", "127.0.0.1", closedPort)}}));
    // The direct entry is last in the ticket, so once its row has ended the two before it have
    // been dealt with. No uploads are passed because no offer will come.
    ASSERT_TRUE(rowEnded(1));
    EXPECT_EQ(history.lines(), std::vector<std::string>{"User with the requested song has logged out!\r\n"});
    ASSERT_EQ(list->rowCount(), 2u);
    EXPECT_EQ(list->song(0)->fileName, "relayed.mp3");
    EXPECT_EQ(list->song(1)->fileName, "direct.mp3");
    EXPECT_EQ(list->observer(1).events(), (std::vector<std::string>{"transferStarted", "connectFailed"}));
    EXPECT_TRUE(list->observer(0).events().empty()) << "a relayed download waits for the peer's push";
    EXPECT_EQ(log.count("relay:2002|music|relayed.mp3|5000"), 1u);

    list->song(0)->connectFailed();  // as the window does when its countdown runs out
}

TEST_F(DownloadFlowTest, ANapsterRecordGoesToTheNapsterDownloadThread) {
    seams.napster = true;
    startDispatcher();
    flow->handleTicket(test::napsterDownload("\"tune.mp3\"4000?abc?more?"));
    // The fake only logs the call and drops its reference, so no terminal event follows and the
    // log is polled instead of rowEnded.
    ASSERT_TRUE(test::eventually([&] { return log.count("napsterDownload:tune.mp3") == 1; }));
    EXPECT_EQ(list->rowCount(), 1u);
}

TEST_F(DownloadFlowTest, WithTheMainWindowGoneTheDispatcherEnds) {
    list->windowExists = false;
    startDispatcher();
    // Two records are needed: the dispatcher takes the first, finds no window and ends, which
    // leaves the second pending until the flow is destroyed.
    flow->handleTicket(downloadList({{0, entryText("a.mp3")}, {0, entryText("b.mp3")}}));
    ASSERT_TRUE(test::eventually([&] { return flow->dispatcher().ended(); }));
    EXPECT_EQ(list->rowCount(), 0u);
    EXPECT_EQ(flow->pending().size(), 1u) << "the second record was never taken";
}

TEST_F(DownloadFlowTest, TheFlowCanEndWhileItsDispatcherStillPauses) {
    flow->startDispatcher();
    ASSERT_TRUE(clock.waitForWaiters(1));
    flow->handleTicket(downloadList({{0, entryText("a.mp3")}}));
    // Nothing advances the clock here, so destroying the flow has to end the pause by itself or
    // the test would hang.
    flow.reset();  // without the pause being over; the queued record is given back (TearDown)
    EXPECT_EQ(list->rowCount(), 0u);
}

}  // namespace
}  // namespace tdv::transfer

/*
 * Runs the two dialogues that this client opens itself, DirectDownload and PushedUpload, against a
 * listener of the test. The dialogue connects from a std::async task while the test's own thread
 * accepts and plays the other half through UploaderScript or DownloaderScript, since each side
 * waits for the other's words. On success the dialogue hands back the connection and reports
 * Connected to the record's observers; on failure it hands back none and reports one terminal
 * event. The last two tests replace the script with the incoming dialogue of a second
 * ProtocolSide, so both halves are the real code.
 */
#include "transfer/protocol/OutgoingDialogues.h"

#include <future>
#include <gtest/gtest.h>
#include <string>

#include "ProtocolTestKit.h"
#include "transfer/records/TransferTexts.h"

namespace tdv::transfer {
namespace {

using namespace std::string_literals;
using test::ProtocolSide;
using test::RecordingObserver;
using test::ScriptedPeer;
using test::SongRef;
using test::TestBanners;

// A listening peer the dialogue connects to; the test scripts what it says.
class DialogueTest : public ::testing::Test {
public:
    void SetUp() override {
        clock.setSocketScale(0.01);  // a receive time-out: 1.2 s
        // Port 0 lets the system choose a free port. The backlog lets a second connection wait
        // until the test accepts it.
        ASSERT_TRUE(listener.bind("127.0.0.1", 0) && listener.listen(4));
    }
    // Valid only after SetUp has bound the listener. The records below carry this port, so they
    // have to be made after it too.
    std::string portText() { return std::to_string(listener.localPort()); }
    // Blocks until somebody connects, so the dialogue has to be started in its own task before
    // this is called.
    std::unique_ptr<ScriptedPeer> acceptPeer() {
        return std::make_unique<ScriptedPeer>(clock, listener.accept());
    }
    TransferRef download(const std::string& dir = "music") {
        TransferRef s = TransferRecord::fromTicketEntry(KindDirect,
                                            (dir + "?song.mp3?127.0.0.1?" + portText() + "?5000?x?2002?44100?128").c_str());
        s->addObserver(&observer);
        return s;
    }
    // The text of a push request has six fields: folder, name, host, port, size and the id of the
    // user who asks for the file.
    TransferRef pushedUpload() {
        TransferRef s = TransferRecord::fromPushRequest(("shared?song.mp3?127.0.0.1?" + portText() + "?5000?2002").c_str());
        s->addObserver(&observer);
        return s;
    }

    test::ManualClock clock;
    ProtocolSide side{clock};
    platform::TcpSocket listener;
    RecordingObserver observer;
};

// The uploader's half of a direct download up to its answer to the request.
struct UploaderScript {
    std::string bannerSeen;
    std::string path, size, offset;
    // Plays the steps in the order of the protocol: hear the downloader's handshake, answer with
    // one of its own, take code 5 with path, size and offset, then reply. It stops with false at
    // the first step that fails; the fields read until then stay for the test to look at.
    bool run(ScriptedPeer& u, const std::string& answerBanner, int reply) {
        const auto banner = u.listen();
        if (!banner) return false;
        bannerSeen = *banner;
        if (!u.introduce(answerBanner, "2002", "bob")) return false;
        if (u.socket.receiveCode() != 5) return false;
        path = u.readString();
        size = u.readString();
        offset = u.readString();
        return u.socket.sendCode(reply);
    }
};

TEST_F(DialogueTest, DirectDownloadWithTheCurrentBanner) {
    SongRef song(download("music\\rock"));
    song->resumeOffset = "700";
    // The dialogue waits for the uploader's answers, so it cannot run on the thread that has to
    // give them.
    auto result = std::async(std::launch::async, [&] { return DirectDownload(clock, side.table).run(*song); });
    auto u = acceptPeer();
    UploaderScript script;
    ASSERT_TRUE(script.run(*u, TestBanners.current, 3));
    // Waits for the end of the dialogue, so socket and events are final from here on.
    auto socket = result.get();
    ASSERT_TRUE(socket);
    EXPECT_EQ(script.bannerSeen, TestBanners.current);
    // The path joins folder and name with a backslash whatever the platform, as the peer expects
    // it on the wire.
    EXPECT_EQ(script.path, "music\\rock\\song.mp3");
    EXPECT_EQ(script.size, "5000");
    EXPECT_EQ(script.offset, "700");
    EXPECT_TRUE(socket->peerIsCurrent);
    EXPECT_EQ(socket->peerName, "bob");
    EXPECT_EQ(socket->peerUserId, "2002");
    EXPECT_EQ(socket->song(), song.get());
    EXPECT_EQ(observer.events(), std::vector<std::string>{"status:Connected"});
}

TEST_F(DialogueTest, AFolderEndingInABackslashGetsNoSecondOne) {
    SongRef song(download("music\\"));
    auto result = std::async(std::launch::async, [&] { return DirectDownload(clock, side.table).run(*song); });
    auto u = acceptPeer();
    UploaderScript script;
    ASSERT_TRUE(script.run(*u, TestBanners.current, 3));
    EXPECT_TRUE(result.get());
    EXPECT_EQ(script.path, "music\\song.mp3");
}

TEST_F(DialogueTest, APeerOfTheOlderProtocolIsReachedOnASecondConnection) {
    SongRef song(download());
    auto result = std::async(std::launch::async, [&] { return DirectDownload(clock, side.table).run(*song); });
    {
        auto first = acceptPeer();  // knows only the older banner: refuses the current one
        // Reading the banner and then closing at the end of this block, without a confirmation, is
        // what refuses it. The dialogue has to take that as a reason to connect again with the
        // older banner.
        EXPECT_EQ(first->socket.receiveCode(), 0);
        EXPECT_EQ(first->readString(), TestBanners.current);
    }
    auto second = acceptPeer();
    UploaderScript script;
    ASSERT_TRUE(script.run(*second, TestBanners.older, 3));
    auto socket = result.get();
    ASSERT_TRUE(socket);
    EXPECT_EQ(script.bannerSeen, TestBanners.older);
    EXPECT_FALSE(socket->peerIsCurrent);
    // The refused first connection must not be reported: observers see a single Connected and no
    // failure before it.
    EXPECT_EQ(observer.events(), std::vector<std::string>{"status:Connected"});
}

TEST_F(DialogueTest, DirectDownloadFailuresEndWithOneTerminalEvent) {
    struct Case {
        const char* what;
        std::function<void(DialogueTest&)> peer;
        std::string event;
    } cases[] = {
        {"both banners refused",
         [](DialogueTest& t) {
             // The returned peer is a temporary that is destroyed at the end of the statement, so
             // each connection is closed as soon as it is accepted. Two are needed, one for each
             // banner.
             t.acceptPeer();
             t.acceptPeer();
         },
         "handshakeFailed"},
        {"second connect refused",
         [](DialogueTest& t) {
             auto first = t.acceptPeer();
             t.listener.close();  // before the first connection ends, so the second finds none
         },
         "connectFailed"},
        {"reply banner neither banner",
         [](DialogueTest& t) {
             auto u = t.acceptPeer();
             u->listen();
             u->socket.sendCode(0);
             u->socket.sendString("SOME OTHER CLIENT");
             // Keeps this end open until the downloader closes. Without it the peer's own hang-up
             // could cause the failure, not the wrong banner.
             char c;
             u->socket.readBytes(&c, 1);  // until the downloader hangs up
         },
         "handshakeFailed"},
        {"reply with another code than 0",
         [](DialogueTest& t) {
             auto u = t.acceptPeer();
             u->listen();
             // Code 3 is a good answer to a request, but at this point the peer's handshake is
             // due, which opens with 0.
             u->socket.sendCode(3);
             char c;
             u->socket.readBytes(&c, 1);
         },
         "handshakeFailed"},
        {"file not found: code 2",
         [](DialogueTest& t) {
             auto u = t.acceptPeer();
             // The handshakes succeed here and only the request is refused, so the event is an
             // interruption and not a failed handshake.
             UploaderScript().run(*u, TestBanners.current, 2);
         },
         "interrupted:Lost connection while downloading from "},
        {"uploader hangs up after the request",
         [](DialogueTest& t) {
             auto u = t.acceptPeer();
             u->listen();
             // The handshake is completed, then u goes out of scope and closes the connection
             // before any reply to the request.
             u->introduce(TestBanners.current, "2002", "bob");
         },
         "interrupted:Lost connection while downloading from "},
    };
    for (const Case& c : cases) {
        TearDown();
        // One case closes the listener, and a bound socket cannot be bound again, so each round
        // starts with a new one and thereby a new port.
        listener = platform::TcpSocket();
        SetUp();
        // The fixture's observer gathers the events of all rounds; this one sees a single case. It
        // stands before song because the record keeps a pointer to it.
        RecordingObserver o;
        // Made after SetUp, since the entry contains the port of the new listener.
        TransferRef song = download();
        song->addObserver(&o);
        auto result = std::async(std::launch::async, [&] { return DirectDownload(clock, side.table).run(*song); });
        c.peer(*this);
        // The get waits for the dialogue to end, so the checks of events and references below
        // cannot come too early.
        EXPECT_FALSE(result.get()) << c.what;
        EXPECT_EQ(o.terminalCount(), 1) << c.what;
        EXPECT_EQ(o.last(), c.event) << c.what;
        EXPECT_EQ(song->refCount(), 1) << c.what << ": the dialogue's connection let go of the record";
    }
}

TEST_F(DialogueTest, AnUnreachablePeerFailsToConnect) {
    SongRef song(download());
    // The record already holds the port number, so the dialogue dials a port where nobody listens
    // any more. No script has to answer, which is why it can run on this thread.
    listener.close();
    EXPECT_FALSE(DirectDownload(clock, side.table).run(*song));
    EXPECT_EQ(observer.events(), std::vector<std::string>{"connectFailed"});
}

// The downloader's half of a pushed upload, up to its offset and code 3.
struct DownloaderScript {
    std::string name, size;
    // The mirror image for a push: after both handshakes the uploader announces code 4 with name
    // and size, and the downloader answers with its offset as text, then a code. False means that
    // a step before the answer, or sending it, failed.
    bool run(ScriptedPeer& d, const std::string& offset, int code) {
        if (!d.listen()) return false;
        if (!d.introduce(TestBanners.current, "2002", "bob")) return false;
        if (d.socket.receiveCode() != 4) return false;
        name = d.readString();
        size = d.readString();
        return d.socket.sendString(offset) && d.socket.sendCode(code);
    }
};

TEST_F(DialogueTest, PushedUploadHandsOverTheRequestersOffset) {
    SongRef song(pushedUpload());
    auto result = std::async(std::launch::async, [&] { return PushedUpload(clock, side.table).run(*song); });
    auto d = acceptPeer();
    DownloaderScript script;
    ASSERT_TRUE(script.run(*d, "1200", 3));
    auto start = result.get();
    ASSERT_TRUE(start.socket);
    // The offset arrives as the text 1200 and is handed on as a number, from which the sender has
    // to start.
    EXPECT_EQ(start.offset, 1200);
    EXPECT_EQ(script.name, "song.mp3");
    EXPECT_EQ(script.size, "5000");
    EXPECT_EQ(start.socket->peerName, "bob");
    EXPECT_EQ(observer.events(), std::vector<std::string>{"status:Connected"});
}

TEST_F(DialogueTest, PushedUploadFailuresEndWithOneTerminalEvent) {
    struct Case {
        const char* what;
        std::function<void(DialogueTest&)> peer;
        std::string event;
    } cases[] = {
        {"current banner refused: no second try",
         [](DialogueTest& t) {
             // Only one connection is accepted and dropped. Unlike a download, a push does not try
             // the older banner afterwards.
             t.acceptPeer();
         },
         "handshakeFailed"},
        {"no waiting transfer: closed without reply",
         [](DialogueTest& t) {
             auto d = t.acceptPeer();
             d->listen();
             d->introduce(TestBanners.current, "2002", "bob");
             // The announcement is taken in full before the connection closes, as when the
             // downloader finds no waiting record for it. The handshakes were fine, so the event
             // is an interruption.
             d->socket.receiveCode();
             d->readString();
             d->readString();
         },
         "interrupted:Lost connection while uploading to "},
        {"code other than 3", [](DialogueTest& t) { DownloaderScript().run(*t.acceptPeer(), "0", 2); },
         "interrupted:Lost connection while uploading to "},
        {"offset beyond the file", [](DialogueTest& t) { DownloaderScript().run(*t.acceptPeer(), "5001", 3); },
         "interrupted:Lost connection while uploading to "},
    };
    for (const Case& c : cases) {
        TearDown();
        listener = platform::TcpSocket();
        SetUp();
        // A new observer for each case, so that terminalCount counts one dialogue only.
        RecordingObserver o;
        TransferRef song = pushedUpload();
        song->addObserver(&o);
        auto result = std::async(std::launch::async, [&] { return PushedUpload(clock, side.table).run(*song); });
        c.peer(*this);
        EXPECT_FALSE(result.get().socket) << c.what;
        EXPECT_EQ(o.terminalCount(), 1) << c.what;
        EXPECT_EQ(o.last(), c.event) << c.what;
        // A further attempt to connect would wait in the backlog and make the listener readable.
        // The dialogue has ended by now, so none can follow.
        EXPECT_FALSE(listener.readableWithin(0)) << c.what << ": no second connection";
    }
}

// Two real clients: the downloader's dialogue against the uploader's incoming dialogue.
TEST_F(DialogueTest, ADirectDownloadBetweenTwoClientsOfDifferentProtocols) {
    // The uploader knows only the older protocol: its current banner is some other text.
    ProtocolSide uploader(clock, "2002", "bob", PeerBanners{"A NEWER CLIENT", TestBanners.older});
    uploader.uploads.addFile("music\\song.mp3", 5000);
    std::thread serving([&] {
        // Two rounds, because the downloader's first connection offers a banner this uploader does
        // not know. Its dialogue ends there, the connection closes with s, and the second try with
        // the older banner is served.
        for (int i = 0; i < 2; ++i) {
            PeerConnection s(listener.accept(), clock);
            runIncomingDialogue(s, uploader.table);
        }
    });
    SongRef song(download());
    auto socket = DirectDownload(clock, side.table).run(*song);
    ASSERT_TRUE(socket);
    // The fake upload handler sent these bytes, so the returned connection stands exactly at the
    // start of the data, with nothing of the dialogue left unread.
    char data[4];
    ASSERT_EQ(socket->receiveExact(data, 4), 4u);
    EXPECT_EQ(std::string(data, 4), "DATA");
    // The handler's record of the request is complete only when the serving thread has ended.
    serving.join();
    ASSERT_EQ(uploader.uploads.served().size(), 1u);
    EXPECT_FALSE(uploader.uploads.served()[0].peerIsCurrent);
    EXPECT_EQ(uploader.uploads.served()[0].peerName, "alice");
    // The downloader does know the current banner, but what counts is the one both sides agreed
    // on, so each end takes the other for an older peer.
    EXPECT_FALSE(socket->peerIsCurrent);
    EXPECT_EQ(socket->peerName, "bob");
}

TEST_F(DialogueTest, APushedUploadBetweenTwoClients) {
    ProtocolSide downloader(clock, "2002", "bob");
    // The waiting relayed download on the downloader's side, for a file from alice (1001).
    SongRef waiting(TransferRecord::fromTicketEntry(KindRelayed, "shared?song.mp3?h?1?5000?x?1001?44100?128"));
    // The offset starts as text in the waiting record, crosses to the uploader in the reply and
    // has to come out as 300 on both sides, or the pieces of the file would not fit together.
    waiting->resumeOffset = "300";
    downloader.relayed.setWaiting(waiting.get());
    std::thread serving([&] {
        PeerConnection s(listener.accept(), clock);
        runIncomingDialogue(s, downloader.table);
    });
    SongRef song(pushedUpload());
    auto start = PushedUpload(clock, side.table).run(*song);
    // Ends the downloader's side before its receiver is examined; the uploader's dialogue may
    // return earlier.
    serving.join();
    ASSERT_TRUE(start.socket);
    EXPECT_EQ(start.offset, 300);
    ASSERT_EQ(downloader.receiver.calls().size(), 1u);
    EXPECT_EQ(downloader.receiver.calls()[0].offset, 300);
    // The receiver works on the very record that was waiting, so the pushed data continues that
    // download and opens no new one.
    EXPECT_EQ(downloader.receiver.calls()[0].song, waiting.get());
}

}  // namespace
}  // namespace tdv::transfer

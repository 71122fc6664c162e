/*
 * Plays a peer that connects to this client, over a real loopback connection. IncomingRun serves
 * the near end with the incoming dialogue while the test drives the far end through ScriptedPeer:
 * a handshake in each direction, then a request code with its strings. What the client did is read
 * from its replies, from the closing of the connection and from the fakes in ProtocolSide. The
 * dialogue runs alongside the test, so run->join() is what makes sure that the records of the
 * fakes are complete.
 */
#include "transfer/protocol/IncomingDialogue.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "ProtocolTestKit.h"
#include "transfer/records/TransferTexts.h"

namespace tdv::transfer {
namespace {

using namespace std::string_literals;
using test::IncomingRun;
using test::ProtocolSide;
using test::ScriptedPeer;
using test::TestBanners;

class IncomingDialogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.setSocketScale(0.01);  // a receive time-out: 1.2 s
        auto pair = test::makeLoopbackPair();
        // The near end is set last, by accept, so a valid one means that bind, listen and connect
        // went through as well.
        ASSERT_TRUE(pair.near.valid());
        peer = std::make_unique<ScriptedPeer>(clock, std::move(pair.far));
        run = std::make_unique<IncomingRun>(side, std::move(pair.near));
    }
    void TearDown() override {
        // The peer goes first: closing its end lets a dialogue that still waits for bytes see the
        // end of the connection.
        peer.reset();
        run.reset();
    }
    // The opening: the peer's handshake, then this client's answer, which must use the
    // banner the peer used.
    void openWith(const std::string& banner) {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(peer->introduce(banner, "2002", "bob"));
        std::string id, name;
        EXPECT_EQ(peer->listen(&id, &name), banner);
        EXPECT_EQ(id, "1001");
        EXPECT_EQ(name, "alice");
    }

    test::ManualClock clock;
    // Refers to the clock, which therefore has to be declared before it.
    ProtocolSide side{clock};
    std::unique_ptr<ScriptedPeer> peer;
    std::unique_ptr<IncomingRun> run;
};

TEST_F(IncomingDialogueTest, EachBannerIsAnsweredInKind) {
    openWith(TestBanners.current);
}

TEST_F(IncomingDialogueTest, TheOlderBannerIsAnsweredWithTheOlderBanner) {
    openWith(TestBanners.older);
    // The peer's kind and identity reach the handler that serves its request.
    side.uploads.addFile("music\\a.mp3", 10);
    // A download request is code 5 followed by path, size and offset, all three sent as text. The
    // answer 3 accepts it.
    ASSERT_TRUE(peer->socket.sendCode(5) && peer->socket.sendString("music\\a.mp3") &&
                peer->socket.sendString("10") && peer->socket.sendString("0"));
    EXPECT_EQ(peer->socket.receiveCode(), 3);
    run->join();
    ASSERT_EQ(side.uploads.served().size(), 1u);
    EXPECT_FALSE(side.uploads.served()[0].peerIsCurrent);
    EXPECT_EQ(side.uploads.served()[0].peerName, "bob");
}

TEST_F(IncomingDialogueTest, AnUnknownBannerEndsTheConnection) {
    // The banner is sent by hand because introduce would go on to expect the confirmation that
    // must not come here.
    ASSERT_TRUE(peer->socket.sendCode(0) && peer->socket.sendString("SOME OTHER CLIENT"));
    EXPECT_TRUE(peer->closedByOtherSide()) << "no Ok for a banner it does not know";
}

TEST_F(IncomingDialogueTest, AConnectionThatDoesNotOpenWithCodeZeroIsClosedSilently) {
    // Code 5 is a valid request after the handshakes, so only its place as the first code makes it
    // wrong.
    ASSERT_TRUE(peer->socket.sendCode(5));
    EXPECT_TRUE(peer->closedByOtherSide());
    EXPECT_TRUE(side.history.lines().empty());
}

TEST_F(IncomingDialogueTest, APeerThatDoesNotTakeTheAnsweringHandshakeIsClosed) {
    ASSERT_TRUE(peer->introduce(TestBanners.current, "2002", "bob"));
    // The answering handshake is read piece by piece, since listen would confirm it and the
    // refusal could not be sent.
    EXPECT_EQ(peer->socket.receiveCode(), 0);
    std::string banner;
    ASSERT_TRUE(peer->socket.receiveString(banner));
    // The same length as a confirmation with its closing NUL, so it is the text that decides and
    // not a missing byte. The s suffix keeps the NUL in the string.
    ASSERT_TRUE(peer->socket.sendBytes("No\0"s));  // not "Ok"
    EXPECT_TRUE(peer->closedByOtherSide());
}

// After the handshakes: what each code does with the connection.
TEST_F(IncomingDialogueTest, RequestCodesAfterTheHandshake) {
    // Code 3 is the only one here that leaves the connection reading. The negative and the short
    // code are sent as raw bytes. After the short one the peer neither sends more nor hangs up, so
    // the receive time-out has to end the wait.
    struct Case {
        const char* what;
        std::function<void(ScriptedPeer&)> send;
        bool stillOpen;  // whether the connection reads another code
    } cases[] = {
        {"code 3 goes on", [](ScriptedPeer& p) { p.socket.sendCode(3); }, true},
        {"code 3 twice", [](ScriptedPeer& p) { p.socket.sendCode(3), p.socket.sendCode(3); }, true},
        {"code 2 ends", [](ScriptedPeer& p) { p.socket.sendCode(2); }, false},
        {"code 6 ends", [](ScriptedPeer& p) { p.socket.sendCode(6); }, false},
        {"code 99 ends", [](ScriptedPeer& p) { p.socket.sendCode(99); }, false},
        {"a negative code ends", [](ScriptedPeer& p) { p.socket.sendBytes("-1\0"s); }, false},
        {"a short code ends", [](ScriptedPeer& p) { p.socket.sendBytes("4"); }, false},
        {"a second handshake ends", [](ScriptedPeer& p) { p.socket.sendCode(0); }, false},
        {"a handshake request ends", [](ScriptedPeer& p) { p.socket.sendCode(1); }, false},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh connection, because the one before has been closed. The side
        // object stays the same through all cases.
        TearDown();
        SetUp();
        // The history goes on growing over the cases, so only the lines after this count belong to
        // the current one.
        const std::size_t linesBefore = side.history.lines().size();
        openWith(TestBanners.current);
        c.send(*peer);
        if (c.stillOpen) {
            // Still reading codes: a following bad code is what ends it.
            EXPECT_FALSE(peer->socket.readableNow()) << c.what;
            peer->socket.sendCode(6);
        }
        EXPECT_TRUE(peer->closedByOtherSide()) << c.what;
        // Waits until the dialogue has ended, so a line it writes after closing the connection is
        // not missed.
        run->join();
        const bool notFound = std::string(c.what) == "code 2 ends";
        const auto lines = side.history.lines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(linesBefore), lines.end()),
                  notFound ? std::vector<std::string>{"RX file not found on other machine\r\n"}
                           : std::vector<std::string>{})
            << c.what;
    }
}

TEST_F(IncomingDialogueTest, ADownloadRequestForAFileOfAnotherSizeIsRefusedWithCodeTwo) {
    side.uploads.addFile("music\\a.mp3", 1000);
    // The path has to be known, the size has to match exactly, and the offset may run from 0 up to
    // the size itself. With 1000 bytes an offset of 1000 is still accepted, while 1001 and -5 are
    // refused.
    struct Case {
        const char* path;
        const char* size;
        const char* offset;
        int reply;
    } cases[] = {
        {"music\\a.mp3", "1000", "0", 3},    {"music\\a.mp3", "1000", "1000", 3},
        {"music\\a.mp3", "999", "0", 2},     {"music\\a.mp3", "1001", "0", 2},
        {"music\\b.mp3", "1000", "0", 2},    {"music\\a.mp3", "1000", "1001", 2},
        {"music\\a.mp3", "1000", "-5", 2},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        side.uploads.addFile("music\\a.mp3", 1000);
        openWith(TestBanners.current);
        ASSERT_TRUE(peer->socket.sendCode(5) && peer->socket.sendString(c.path) && peer->socket.sendString(c.size) &&
                    peer->socket.sendString(c.offset));
        EXPECT_EQ(peer->socket.receiveCode(), c.reply) << c.path << " " << c.size << " " << c.offset;
        if (c.reply == 3) {
            char data[4];
            // These bytes come from the fake upload handler, so the connection was passed on after
            // the reply and not just answered.
            ASSERT_EQ(peer->socket.receiveExact(data, 4), 4u);
            EXPECT_EQ(std::string(data, 4), "DATA") << "the send loop has the connection";
        }
        EXPECT_TRUE(peer->closedByOtherSide());
    }
}

TEST_F(IncomingDialogueTest, ARequestWhoseStringsAreCutShortServesNothing) {
    side.uploads.addFile("a", 1);
    openWith(TestBanners.current);
    ASSERT_TRUE(peer->socket.sendCode(5) && peer->socket.sendString("a") && peer->socket.sendBytes("1\0\0"s));
    // Ends the stream at once, so the dialogue sees that the request is incomplete without waiting
    // for a time-out.
    peer->socket.handle().shutdown();
    run->join();
    EXPECT_TRUE(side.uploads.served().empty());
}

TEST_F(IncomingDialogueTest, APushedFileIsTakenByTheWaitingDownloadItBelongsTo) {
    // Name, size and user id agree with what the pusher sends below and how it introduces itself;
    // these tie the pushed file to this record.
    test::SongRef waiting(TransferRecord::fromTicketEntry(KindRelayed, "dir?song.mp3?h?1?5000?x?2002?44100?128"));
    waiting->resumeOffset = "1200";
    side.relayed.setWaiting(waiting.get());
    openWith(TestBanners.current);  // the pusher introduces itself as 2002
    // A push is code 4 with name and size. The client answers with its resume offset as text and
    // then code 3, so the pusher knows where to begin before it sends data.
    ASSERT_TRUE(peer->socket.sendCode(4) && peer->socket.sendString("song.mp3") && peer->socket.sendString("5000"));
    EXPECT_EQ(peer->readString(), "1200");
    EXPECT_EQ(peer->socket.receiveCode(), 3);
    EXPECT_TRUE(peer->closedByOtherSide());
    run->join();
    const auto calls = side.receiver.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "song.mp3");
    EXPECT_EQ(calls[0].total, 5000);
    EXPECT_EQ(calls[0].offset, 1200);
    EXPECT_FALSE(calls[0].napsterMode);
    EXPECT_EQ(calls[0].song, waiting.get()) << "the connection serves the waiting record";
    // The one reference left is the test's own. The count is certain only after the join above,
    // when the connection is gone.
    EXPECT_EQ(waiting->refCount(), 1) << "the socket gave its reference back";
}

TEST_F(IncomingDialogueTest, APushedFileThatBelongsToNoWaitingDownloadIsClosedWithoutAReply) {
    test::SongRef waiting(TransferRecord::fromTicketEntry(KindRelayed, "dir?song.mp3?h?1?5000?x?9999?44100?128"));
    // Set once for all cases: side outlives the connections that are renewed in the loop.
    side.relayed.setWaiting(waiting.get());
    const std::pair<const char*, const char*> cases[] = {
        {"song.mp3", "5000"},  // from another user (the pusher is 2002)
        {"Song.mp3", "5000"},  // names compare exactly
        {"song.mp3", "5001"},
    };
    for (const auto& [name, size] : cases) {
        TearDown();
        SetUp();
        openWith(TestBanners.current);
        ASSERT_TRUE(peer->socket.sendCode(4) && peer->socket.sendString(name) && peer->socket.sendString(size));
        EXPECT_TRUE(peer->closedByOtherSide()) << name << " " << size;
        run->join();
    }
    EXPECT_TRUE(side.receiver.calls().empty());
    // Three refused pushes must not leave a reference behind, or the record would never be freed.
    EXPECT_EQ(waiting->refCount(), 1);
}

}  // namespace
}  // namespace tdv::transfer

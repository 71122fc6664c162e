/*
 * Plays the peer's part over a loopback socket pair: raw control bytes go in at `far`, and the
 * tests check the ControlResult, the byte sent back and the status texts the observer recorded.
 * Where no sleep is expected, the peer's bytes are sent first and the exchange is called on the
 * test's own thread. A pause sleeps on the manual clock, so there the exchange runs on a second
 * thread while the test moves the clock.
 */
#include "transfer/protocol/ControlBytes.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <string>

#include "Loopback.h"
#include "RecordingObserver.h"
#include "support/ManualClock.h"
#include "transfer/protocol/PeerConnection.h"

namespace tdv::transfer {
namespace {

using test::readRaw;

class ControlBytesTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.setSocketScale(0.01);  // a receive time-out: 1.2 s, ample for a busy machine
        auto pair = test::makeLoopbackPair();
        far = std::move(pair.far);
        socket = std::make_unique<PeerConnection>(std::move(pair.near), clock);
        observer = std::make_unique<test::RecordingObserver>();
        record = std::make_unique<test::SongRef>(TransferRecord::forNapster());
        song = record->get();
        song->addObserver(observer.get());
    }
    // The record is released here, before a repeated SetUp replaces the observer registered with
    // it. `song` is a plain pointer into `record` and must not be used again until SetUp has set
    // it.
    void TearDown() override {
        socket.reset();
        record.reset();
    }
    test::ManualClock clock;
    platform::TcpSocket far;
    std::unique_ptr<PeerConnection> socket;
    std::unique_ptr<test::RecordingObserver> observer;
    std::unique_ptr<test::SongRef> record;
    TransferRecord* song = nullptr;
};

TEST_F(ControlBytesTest, TheReceiverAnswersEachOfTheSendersBytes) {
    struct Case {
        std::string fromSender;
        bool cancelledHere;
        ControlResult result;
        std::string answer;  // what the receiver sends back
    } cases[] = {
        {"O", false, ControlResult::Go, "O"},
        {"x", false, ControlResult::Go, "O"},  // any other byte means go on
        {"O", true, ControlResult::Cancelled, "C"},
        {"C", false, ControlResult::PeerCancelled, ""},
        {"PO", false, ControlResult::Go, "O"},  // paused, then resumed
        {"PC", false, ControlResult::PeerCancelled, ""},
    };
    for (const Case& c : cases) {
        // GoogleTest has already run SetUp once, so each round first takes that state down. A new
        // record and connection keep the cancel of the third case, and any unread byte, out of the
        // next case.
        TearDown();
        SetUp();
        if (c.cancelledHere) song->cancel();
        // Both bytes of "PO" are queued before the call, so the pause can end at once; nobody
        // advances the clock in this loop.
        ASSERT_TRUE(far.sendAll(c.fromSender));
        EXPECT_EQ(receiverControlExchange(*socket, *song, clock), c.result) << c.fromSender;
        if (!c.answer.empty()) {
            EXPECT_EQ(readRaw(far, 1), c.answer) << c.fromSender;
        }
        // Nothing may follow the answer. For a peer that cancelled, where no answer is read above,
        // this is the check that the receiver stayed silent.
        EXPECT_EQ(far.bytesWaiting(), 0) << c.fromSender;
    }
}

TEST_F(ControlBytesTest, APauseShowsItselfAndWaitsForTheSender) {
    ASSERT_TRUE(far.sendAll("P"));
    auto result = std::async(std::launch::async, [&] { return receiverControlExchange(*socket, *song, clock); });
    // Once the exchange sleeps on the clock it has taken the "P" and reported the pause, so the
    // events can be compared without a race. Sending "O" any earlier could end the pause before it
    // was seen.
    ASSERT_TRUE(clock.waitForWaiters(1));  // paused, looking every 200 ms
    EXPECT_EQ(observer->events(), std::vector<std::string>{"status:Paused at other end"});
    ASSERT_TRUE(far.sendAll("O"));
    // The "O" is sent before the clock moves, so the look that this step of 200 ms brings about
    // finds it.
    clock.advance(200);
    EXPECT_EQ(result.get(), ControlResult::Go);
    EXPECT_EQ(observer->events(),
              (std::vector<std::string>{"status:Paused at other end", "status:Getting from"}));
    EXPECT_EQ(readRaw(far, 1), "O");
}

TEST_F(ControlBytesTest, ACancelWhilePausedTellsTheSender) {
    ASSERT_TRUE(far.sendAll("P"));
    auto result = std::async(std::launch::async, [&] { return receiverControlExchange(*socket, *song, clock); });
    ASSERT_TRUE(clock.waitForWaiters(1));
    // No further byte comes from the peer: the local cancel alone has to end the pause at the next
    // look.
    song->cancel();
    clock.advance(200);
    EXPECT_EQ(result.get(), ControlResult::Cancelled);
    EXPECT_EQ(readRaw(far, 1), "C");
}

// A pause with nothing after it ends the transfer once it has lasted the longest pause,
// on either side, and not a sleep before.
TEST_F(ControlBytesTest, APauseThatNeverEndsLosesTheTransfer) {
    using Exchange = ControlResult (*)(PeerConnection&, TransferRecord&, platform::Clock&);
    const std::pair<const char*, Exchange> sides[] = {{"receiver", receiverControlExchange},
                                                      {"sender", senderControlExchange}};
    for (const auto& [side, exchange] : sides) {
        TearDown();
        SetUp();
        ASSERT_TRUE(far.sendAll("P"));
        // Read before the thread starts, so that the whole pause lies within the measured time.
        const std::uint64_t start = clock.tickCount();
        auto result = std::async(std::launch::async, [&, exchange] { return exchange(*socket, *song, clock); });
        // The zero wait only asks whether the result is there, without blocking. If the clock runs
        // out of patience first, the stop request is there to let the exchange return, so that
        // get() below does not wait for good.
        if (!clock.runUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }))
            clock.requestStop();
        EXPECT_EQ(result.get(), ControlResult::Lost) << side;
        EXPECT_GE(clock.tickCount() - start, MaxPeerPauseMs) << side;
        EXPECT_LT(clock.tickCount() - start, MaxPeerPauseMs + 1000) << side;
        EXPECT_TRUE(song->isActive()) << side << ": lost, not cancelled";
    }
}

TEST_F(ControlBytesTest, AMissingControlByteIsALostConnection) {
    // Silence: the read times out, is tried once more, and times out again.
    socket->setReceiveTimeout(5000);
    EXPECT_EQ(receiverControlExchange(*socket, *song, clock), ControlResult::Lost);
    EXPECT_EQ(senderControlExchange(*socket, *song, clock), ControlResult::Lost);
    // The sender's side writes its "O" before it waits for the peer's byte, so the "O" arrives
    // although that exchange was lost.
    EXPECT_EQ(readRaw(far, 1), "O");
    far.close();
    // A closed connection gives the same result as silence.
    EXPECT_EQ(receiverControlExchange(*socket, *song, clock), ControlResult::Lost);
}

TEST_F(ControlBytesTest, TheSenderReadsTheReceiversByte) {
    struct Case {
        std::string fromReceiver;
        ControlResult result;
    } cases[] = {
        {"O", ControlResult::Go},
        {"C", ControlResult::PeerCancelled},
    };
    // One connection serves both cases, because each round uses up what it sent: the exchange
    // takes the receiver's byte and the test takes the "O". That "O" goes out even when the
    // receiver has cancelled.
    for (const Case& c : cases) {
        ASSERT_TRUE(far.sendAll(c.fromReceiver));
        EXPECT_EQ(senderControlExchange(*socket, *song, clock), c.result) << c.fromReceiver;
        EXPECT_EQ(readRaw(far, 1), "O");
    }
}

TEST_F(ControlBytesTest, TheSenderWaitsOutAPauseWithoutTakingWhatEndsIt) {
    ASSERT_TRUE(far.sendAll("P"));
    auto result = std::async(std::launch::async, [&] { return senderControlExchange(*socket, *song, clock); });
    ASSERT_TRUE(clock.waitForWaiters(1));
    ASSERT_TRUE(far.sendAll("O"));
    clock.advance(200);
    EXPECT_EQ(result.get(), ControlResult::Go);
    EXPECT_EQ(observer->events(), (std::vector<std::string>{"status:Paused at other end", "status:Sending to"}));
    // Two bytes came in, "P" and "O". The "P" was taken and the "O" only looked at, which leaves
    // one.
    EXPECT_EQ(socket->bytesWaiting(), 1) << "the receiver's next byte is left for the next block";
}

TEST_F(ControlBytesTest, ASenderCancelledHereSaysSoAndStops) {
    song->cancel();
    // The peer has sent nothing, so the exchange has to return on the cancel alone, with "C" going
    // out in place of the usual "O".
    EXPECT_EQ(senderControlExchange(*socket, *song, clock), ControlResult::Cancelled);
    EXPECT_EQ(readRaw(far, 1), "C");
}

}  // namespace
}  // namespace tdv::transfer

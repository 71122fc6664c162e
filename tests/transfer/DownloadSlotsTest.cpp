#include "transfer/slots/DownloadSlots.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "FakeSettings.h"
#include "SlotTestKit.h"
#include "support/ManualClock.h"
#include "transfer/slots/DownloadSlotTicket.h"

namespace tdv::transfer {
namespace {

using namespace std::string_literals;
using test::PeerEnd;
using test::readRaw;

// The sending peer's side of the admission: "Begin" and queue texts, raw.
void sendOffer(PeerEnd& end) { ASSERT_TRUE(end.far.sendAll("Begin")); }
void sendText(PeerEnd& end, const std::string& text) {
    ASSERT_TRUE(end.far.sendAll(std::to_string(text.size()) + std::string(5 - std::to_string(text.size()).size(), '\0') +
                                text));
}

class DownloadSlotsTest : public ::testing::Test {
protected:
    void SetUp() override { clock.setSocketScale(0.01); }  // a receive time-out: 1.2 s
    test::ManualClock clock;
    test::FakeSettings settings{1};
    DownloadSlots slots{clock, settings};
};

TEST_F(DownloadSlotsTest, AnOfferIsAnsweredByTheSlotsThereAre) {
    PeerEnd a(clock, "a", false), b(clock, "b", false);
    DownloadSlotTicket ta(slots, *a.socket, *a.song), tb(slots, *b.socket, *b.song);
    EXPECT_FALSE(slots.tryStartDownload(ta)) << "nothing from the sender yet";
    sendOffer(a);
    ASSERT_TRUE(slots.tryStartDownload(ta));
    EXPECT_EQ(readRaw(a.far, 2), "OK");
    sendOffer(b);
    EXPECT_FALSE(slots.tryStartDownload(tb));
    EXPECT_EQ(readRaw(b.far, 2), "QC");
    EXPECT_EQ(b.observer.last(), "status:Download Limit");
    EXPECT_EQ(slots.activeCount(), 1u);
    slots.releaseDownloadSlot(ta);
    sendOffer(b);
    ASSERT_TRUE(slots.tryStartDownload(tb));
    EXPECT_EQ(readRaw(b.far, 2), "OK");
    EXPECT_EQ(b.observer.last(), "status:Queued");
}

TEST_F(DownloadSlotsTest, QueueTextsAndFragmentsBecomeTheStatus) {
    PeerEnd a(clock, "a", false);
    a.socket->setReceiveTimeout(5000);  // the fragment below waits this long for its 5 bytes
    DownloadSlotTicket t(slots, *a.socket, *a.song);
    const auto before = t.lastHeard;
    clock.advance(5000);
    sendText(a, "Queued remotely");
    EXPECT_FALSE(slots.tryStartDownload(t));
    EXPECT_EQ(a.observer.last(), "status:Queued remotely");
    EXPECT_EQ(t.lastHeard, before + 5000) << "a queue text restarts the silence count";

    // Bytes that never make 5 are shown as they are, and do not count as word from the sender.
    clock.advance(5000);
    ASSERT_TRUE(a.far.sendAll("Hi"));
    EXPECT_FALSE(slots.tryStartDownload(t));
    EXPECT_EQ(a.observer.last(), "status:Hi");
    EXPECT_EQ(t.lastHeard, before + 5000);
    EXPECT_FALSE(t.lost);
}

TEST_F(DownloadSlotsTest, AnOfferSplitAcrossSendsIsReadWhole) {
    PeerEnd a(clock, "a", false);
    a.socket->setReceiveTimeout(PeerReceiveTimeoutMs * 100);  // ample: the split must not be cut
    DownloadSlotTicket t(slots, *a.socket, *a.song);
    bool started = false;
    ASSERT_TRUE(a.far.sendAll("Beg"));
    while (a.socket->bytesWaiting() < 3) std::this_thread::yield();
    std::thread attempt([&] { started = slots.tryStartDownload(t); });
    ASSERT_TRUE(a.far.sendAll("in"));
    attempt.join();
    EXPECT_TRUE(started);
    EXPECT_EQ(readRaw(a.far, 2), "OK");
}

TEST_F(DownloadSlotsTest, AStringCutShortLosesTheSender) {
    PeerEnd a(clock, "a", false);
    DownloadSlotTicket t(slots, *a.socket, *a.song);
    ASSERT_TRUE(a.far.sendAll("15\0\0\0Queued"s));
    a.far.close();
    EXPECT_FALSE(slots.tryStartDownload(t));
    EXPECT_TRUE(t.lost);
}

// A new download never overtakes one that already waits, even when it asks first after a
// slot frees.
TEST_F(DownloadSlotsTest, AWaitingDownloadIsAdmittedBeforeANewerOne) {
    PeerEnd d0(clock, "d0", false), d1(clock, "d1", false), d2(clock, "d2", false);
    auto t0 = std::make_unique<DownloadSlotTicket>(slots, *d0.socket, *d0.song);
    DownloadSlotTicket t1(slots, *d1.socket, *d1.song), t2(slots, *d2.socket, *d2.song);
    sendOffer(d0);
    ASSERT_TRUE(slots.tryStartDownload(*t0));

    // D1 waits through the wait's own first failure.
    sendOffer(d1);
    while (d1.socket->bytesWaiting() < 5) std::this_thread::yield();
    std::atomic<bool> admitted{false};
    std::thread waiter([&] {
        EXPECT_EQ(slots.waitForSlot(t1), DownloadSlots::Wait::Admitted);
        admitted = true;
    });
    ASSERT_TRUE(clock.waitForTotalWaits(1));  // refused and on the waiting list, asleep
    EXPECT_EQ(readRaw(d1.far, 2), "QC");
    EXPECT_EQ(slots.waitingCount(), 1u);

    t0.reset();     // the slot frees
    sendOffer(d2);  // the newer download's sender offers first
    while (d2.socket->bytesWaiting() < 5) std::this_thread::yield();
    EXPECT_FALSE(slots.tryStartDownload(t2));
    EXPECT_EQ(d2.observer.last(), "status:Download Limit");
    EXPECT_EQ(d2.socket->bytesWaiting(), 5) << "its offer stays unread";

    sendOffer(d1);
    if (!clock.runUntil([&] { return admitted.load(); })) clock.requestStop();
    waiter.join();
    EXPECT_EQ(readRaw(d1.far, 2), "OK");
    EXPECT_EQ(d1.observer.last(), "status:Getting from");
    EXPECT_EQ(slots.waitingCount(), 0u);
    EXPECT_FALSE(slots.tryStartDownload(t2));
    EXPECT_EQ(readRaw(d2.far, 2), "QC");
}

// A sender that sends half a queue text and falls silent is read with no list locked:
// another download's offer is answered and admitted meanwhile, and the silent one ends
// when its sender goes.
TEST(DownloadAdmissionTest, ASilentSenderHoldsUpNoOtherDownload) {
    test::ManualClock clock;  // socket time-outs in real time: the silent read outlasts the test
    test::FakeSettings settings{2};
    DownloadSlots slots(clock, settings);
    PeerEnd silent(clock, "s", false), good(clock, "g", false);
    DownloadSlotTicket ts(slots, *silent.socket, *silent.song), tg(slots, *good.socket, *good.song);
    ASSERT_TRUE(silent.far.sendAll("15\0\0\0Queu"s));
    auto silentWait = std::async(std::launch::async, [&] { return slots.waitForSlot(ts); });
    // Its attempt has set its status and is reading the rest of the text.
    ASSERT_TRUE(test::eventually([&] { return silent.observer.count("status:Queued") >= 2; }));
    sendOffer(good);
    auto goodAttempt = std::async(std::launch::async, [&] { return slots.tryStartDownload(tg); });
    ASSERT_EQ(goodAttempt.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the other download waits for the silent sender";
    EXPECT_TRUE(goodAttempt.get());
    EXPECT_EQ(readRaw(good.far, 2), "OK");
    EXPECT_EQ(silentWait.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    silent.far.shutdown();
    ASSERT_EQ(silentWait.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(silentWait.get(), DownloadSlots::Wait::Lost);
}

// A sender that closes while the download waits for its offer ends the wait at once,
// long before its silence would.
TEST_F(DownloadSlotsTest, ASenderThatClosesDuringTheWaitEndsItAtOnce) {
    PeerEnd a(clock, "a", false);
    DownloadSlotTicket t(slots, *a.socket, *a.song);
    std::atomic<bool> done{false};
    std::atomic<DownloadSlots::Wait> result{DownloadSlots::Wait::Admitted};
    std::thread waiter([&] {
        result = slots.waitForSlot(t);
        done = true;
    });
    ASSERT_TRUE(clock.waitForTotalWaits(1));  // nothing yet: the wait sleeps
    const std::uint64_t closedAt = clock.tickCount();
    a.far.close();
    if (!clock.runUntil([&] { return done.load(); })) clock.requestStop();
    waiter.join();
    EXPECT_EQ(result.load(), DownloadSlots::Wait::Lost);
    EXPECT_LE(clock.tickCount() - closedAt, 2000u) << "seen at the next attempt, not after 90 s of silence";
}

TEST_F(DownloadSlotsTest, NapsterDownloadsTakeASlotBeyondSimulX) {
    PeerEnd a(clock, "a", false), nap(clock, "n", false);
    DownloadSlotTicket ta(slots, *a.socket, *a.song), tn(slots, *nap.socket, *nap.song);
    sendOffer(a);
    ASSERT_TRUE(slots.tryStartDownload(ta));
    slots.enterDownloadSlotDirectly(tn);
    EXPECT_EQ(slots.activeCount(), 2u);
    EXPECT_EQ(nap.song->refCount(), 3) << "test, socket and ticket";
}

TEST_F(DownloadSlotsTest, TheTicketHoldsItsReferenceUntilReleased) {
    PeerEnd a(clock, "a", false);
    const auto base = a.song->refCount();
    {
        DownloadSlotTicket t(slots, *a.socket, *a.song);
        EXPECT_EQ(a.song->refCount(), base + 1);
        slots.enterDownloadSlotDirectly(t);
    }
    EXPECT_EQ(a.song->refCount(), base);
    EXPECT_EQ(slots.activeCount(), 0u);
}

// The download wait, step by step on a manual clock: an attempt, then ten sleeps of
// 200 ms, until 90000 ms have passed without a word from the sender.
class DownloadWaitTest : public DownloadSlotsTest {
protected:
    void SetUp() override {
        DownloadSlotsTest::SetUp();
        holder = std::make_unique<PeerEnd>(clock, "h", false);
        holderTicket = std::make_unique<DownloadSlotTicket>(slots, *holder->socket, *holder->song);
        slots.enterDownloadSlotDirectly(*holderTicket);  // the one slot stays taken
    }
    void TearDown() override {
        clock.requestStop();
        if (waiter.joinable()) waiter.join();
    }
    void startWaiting(PeerEnd& end) {
        ticket = std::make_unique<DownloadSlotTicket>(slots, *end.socket, *end.song);
        start = clock.tickCount();
        waiter = std::thread([this] {
            result = slots.waitForSlot(*ticket);
            endTick = clock.tickCount();
            done = true;
        });
    }
    // The waiter must be done now; if it is not, the stop flag ends it and the test fails.
    void finish() {
        if (!test::eventually([this] { return done.load(); })) {
            ADD_FAILURE() << "the wait did not end";
            clock.requestStop();
        }
        waiter.join();
    }
    // Lets the waiter reach its next sleep, then ends that sleep.
    void sleepStep() {
        ASSERT_TRUE(clock.waitForTotalWaits(++waits));
        clock.advance(200);
    }

    std::unique_ptr<PeerEnd> holder;
    std::unique_ptr<DownloadSlotTicket> holderTicket;
    std::unique_ptr<DownloadSlotTicket> ticket;
    std::thread waiter;
    std::atomic<bool> done{false};
    std::atomic<DownloadSlots::Wait> result{DownloadSlots::Wait::Admitted};
    std::uint64_t start = 0;
    std::atomic<std::uint64_t> endTick{0};
    std::size_t waits = 0;
};

TEST_F(DownloadWaitTest, NinetySecondsOfSilenceEndTheWait) {
    PeerEnd a(clock, "a", false);
    startWaiting(a);
    // The check after the 45th step finds exactly 90000 ms: not more. The 46th ends it.
    for (int i = 0; i < 46 * 10; ++i) sleepStep();
    finish();
    EXPECT_EQ(result.load(), DownloadSlots::Wait::TimedOut);
    EXPECT_TRUE(ticket->timedOut);
    EXPECT_EQ(endTick.load(), start + 92000);
    EXPECT_EQ(a.observer.events().front(), "status:Queued");
}

TEST_F(DownloadWaitTest, AQueueTextEveryThirtySecondsKeepsTheWaitAlive) {
    PeerEnd a(clock, "a", false);
    startWaiting(a);
    std::uint64_t lastHeard = start;
    for (int step = 1; step <= 150; ++step) {
        for (int i = 0; i < 10; ++i) {
            if (step % 15 == 0 && i == 5) {
                // Mid-step: the waiter sleeps; once that sleep ends it reads the text at
                // once, and a new step begins.
                ASSERT_TRUE(clock.waitForTotalWaits(waits + 1));
                sendText(a, "Queued remotely");
                sleepStep();
                lastHeard = clock.tickCount();
                continue;
            }
            sleepStep();
        }
    }
    EXPECT_FALSE(done) << "300 s of waiting, never 90 s of silence";
    EXPECT_TRUE(a.observer.has("status:Queued remotely"));
    // Now silence: the wait ends 92000 ms after the last text, at the first check past 90000;
    // the step that text began has had four of its sleeps already.
    for (int i = 0; i < 46 * 10 - 4; ++i) sleepStep();
    finish();
    EXPECT_EQ(result.load(), DownloadSlots::Wait::TimedOut);
    EXPECT_EQ(endTick.load(), lastHeard + 92000);
}

TEST_F(DownloadWaitTest, ACancelEndsTheWaitWithinOneSleep) {
    PeerEnd a(clock, "a", false);
    startWaiting(a);
    sleepStep();
    ASSERT_TRUE(clock.waitForTotalWaits(++waits));
    a.song->cancel();
    clock.advance(200);
    finish();
    EXPECT_EQ(result.load(), DownloadSlots::Wait::Cancelled);
    EXPECT_EQ(endTick.load(), start + 400);
    EXPECT_EQ(a.observer.last(), "cancelled");
}

}  // namespace
}  // namespace tdv::transfer

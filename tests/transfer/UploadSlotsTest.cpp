/*
 * Checks how UploadSlots hands out upload slots: who is offered a freed slot, in what order, when
 * a waiting peer is told that it is queued, and how a wait ends as Admitted, Failed or Cancelled.
 * A first ticket usually takes a slot, UploadRun threads queue behind it, and releasing that
 * ticket sets off the next offers. Scripted receivers answer on the far ends, and the outcome is
 * read from the event log, the records' observers and the slot counters. Because uploads wait on
 * other threads, a test confirms each stage before starting the next. Tests that depend on timing
 * use a manual clock, the others a fast scaled one.
 */
#include "transfer/slots/UploadSlots.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "FakeSettings.h"
#include "SlotTestKit.h"
#include "support/ManualClock.h"
#include "transfer/slots/UploadSlotTicket.h"
#include "transfer/protocol/AdmissionTiming.h"

namespace tdv::transfer {
namespace {

using test::eventually;
using test::EventLog;
using test::PeerEnd;
using test::ScriptedReceiver;

// An upload waiting for its slot on a thread of its own; it keeps its ticket (and so its
// slot) until the test lets it go.
class UploadRun {
public:
    // The thread starts in the body, after every member has been built, so the lambda can use them
    // at once. It stores the result before it raises done_, so whoever sees done_ true reads the
    // final result.
    UploadRun(UploadSlots& slots, PeerEnd& end) : slots_(slots), song_(*end.song), ticket_(slots, *end.socket, *end.song) {
        thread_ = std::thread([this] {
            result_ = slots_.waitForSlot(ticket_);
            done_ = true;
        });
    }
    // The cancel has to come before letGo(), whose join would otherwise block for as long as the
    // upload stays queued.
    ~UploadRun() {
        if (!done_) song_.cancel();  // ends a wait the test left running
        letGo();
    }
    // Joins first, so the waiting thread no longer uses the ticket when its slot is released. It
    // blocks until the wait has ended, which is why tests call finished() beforehand. The
    // destructor calls it a second time: by then the thread is not joinable, and a repeated
    // release changes nothing.
    void letGo() {
        if (thread_.joinable()) thread_.join();
        slots_.releaseUploadSlot(ticket_);
    }
    bool finished() {
        return eventually([this] { return done_.load(); });
    }
    bool done() const { return done_; }
    UploadSlots::Wait result() const { return result_.load(); }

private:
    UploadSlots& slots_;
    TransferRecord& song_;
    UploadSlotTicket ticket_;
    // Reads Cancelled until waitForSlot returns, so it has a meaning only once done_ is true.
    std::atomic<UploadSlots::Wait> result_{UploadSlots::Wait::Cancelled};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class UploadSlotsTest : public ::testing::Test {
protected:
    platform::ScaledClock clock{0.01};  // a 2-second wait step takes 20 ms
    test::FakeSettings settings{1};
    UploadSlots slots{clock, settings};
    EventLog log;
};

TEST_F(UploadSlotsTest, AFreeSlotIsOfferedAtOnce) {
    PeerEnd x(clock, "x");
    ScriptedReceiver rx("x", x.far, {"OK"}, log);
    {
        UploadSlotTicket ticket(slots, *x.socket, *x.song);
        EXPECT_EQ(x.song->refCount(), 3) << "test, socket and ticket";
        EXPECT_EQ(slots.waitForSlot(ticket), UploadSlots::Wait::Admitted);
        EXPECT_EQ(slots.activeCount(), 1u);
        // The whole list is compared: with a free slot the record goes straight from queued to
        // sending, with no "Queued locally" in between.
        EXPECT_EQ(x.observer.events(), (std::vector<std::string>{"status:Queued", "status:Sending to"}));
        slots.releaseUploadSlot(ticket);
        slots.releaseUploadSlot(ticket);  // once only
        EXPECT_EQ(slots.activeCount(), 0u);
    }
    EXPECT_EQ(x.song->refCount(), 2) << "the ticket let go of the record";
}

TEST_F(UploadSlotsTest, WithOneSlotTwoPeersAreServedInTurn) {
    PeerEnd x(clock, "x"), a(clock, "a"), b(clock, "b");
    // "QC" refuses an offer and "OK" accepts it, so A and B each turn down their first offer and
    // take their second.
    ScriptedReceiver rx("x", x.far, {"OK"}, log), ra("a", a.far, {"QC", "OK"}, log),
        rb("b", b.far, {"QC", "OK"}, log);
    // Held by pointer so that the test can destroy the ticket, and with it free the slot, at a
    // chosen moment.
    auto holder = std::make_unique<UploadSlotTicket>(slots, *x.socket, *x.song);
    ASSERT_TRUE(slots.tryStartUpload(*holder));

    UploadRun runA(slots, a);
    // B may start only once A is counted as queued; otherwise thread scheduling would decide which
    // of them arrived first.
    ASSERT_TRUE(eventually([&] { return slots.queuedCount() == 1; }));
    UploadRun runB(slots, b);
    ASSERT_TRUE(eventually([&] { return slots.queuedCount() == 2; }));
    EXPECT_TRUE(log.matching(":Begin") == std::vector<std::string>{"x:Begin"}) << "no offer while the slot is taken";

    holder.reset();  // the slot frees
    ASSERT_TRUE(runA.finished());
    EXPECT_EQ(runA.result(), UploadSlots::Wait::Admitted);
    // One freed slot makes three offers: A refuses, B refuses, then A accepts its second one. B's
    // second offer has to wait until A lets go of the slot.
    EXPECT_EQ(log.matching(":Begin"), (std::vector<std::string>{"x:Begin", "a:Begin", "b:Begin", "a:Begin"}))
        << "after each refusal the other peer's queue comes first";
    EXPECT_FALSE(runB.done());

    runA.letGo();  // A's upload ends: B's turn
    ASSERT_TRUE(runB.finished());
    EXPECT_EQ(runB.result(), UploadSlots::Wait::Admitted);
    ASSERT_TRUE(log.waitForCount("b:OK", 1));
    EXPECT_EQ(log.matching(":OK"), (std::vector<std::string>{"x:OK", "a:OK", "b:OK"}));
    EXPECT_TRUE(a.observer.has("status:Queued locally"));
    EXPECT_TRUE(log.waitForCount("b:Queued remotely", 1));
}

TEST_F(UploadSlotsTest, ThreeUploadsToOnePeerAreOfferedInArrivalOrder) {
    // The three ends share the id "p" and so form one peer's queue, while their receivers log as
    // u1, u2 and u3 to keep the offers apart.
    PeerEnd x(clock, "x"), u1(clock, "p"), u2(clock, "p"), u3(clock, "p");
    ScriptedReceiver rx("x", x.far, {"OK"}, log), r1("u1", u1.far, {"OK"}, log), r2("u2", u2.far, {"OK"}, log),
        r3("u3", u3.far, {"OK"}, log);
    auto holder = std::make_unique<UploadSlotTicket>(slots, *x.socket, *x.song);
    ASSERT_TRUE(slots.tryStartUpload(*holder));
    UploadRun run1(slots, u1);
    ASSERT_TRUE(eventually([&] { return slots.queuedCount() == 1; }));
    UploadRun run2(slots, u2);
    ASSERT_TRUE(eventually([&] { return slots.queuedCount() == 2; }));
    UploadRun run3(slots, u3);
    ASSERT_TRUE(eventually([&] { return slots.queuedCount() == 3; }));

    // Each letGo() frees the single slot for the next in line, so the order of the Begin entries
    // is the order in which the uploads joined.
    holder.reset();
    ASSERT_TRUE(run1.finished());
    run1.letGo();
    ASSERT_TRUE(run2.finished());
    run2.letGo();
    ASSERT_TRUE(run3.finished());
    EXPECT_EQ(log.matching(":Begin"), (std::vector<std::string>{"x:Begin", "u1:Begin", "u2:Begin", "u3:Begin"}));
    EXPECT_EQ(run3.result(), UploadSlots::Wait::Admitted);
    // Every move of the queue told the ones still waiting.
    EXPECT_TRUE(log.waitForCount("u3:Queued remotely", 3));
}

TEST_F(UploadSlotsTest, AnOfferAnsweredWithNeitherAnswerEndsTheUpload) {
    struct Case {
        const char* what;
        std::vector<std::string> answers;
        bool closeAfterOffer;
    } cases[] = {
        {"refused, then garbage", {"QC", "zz"}, false},
        {"garbage at once", {"ok"}, false},
        {"peer gone", {"QC"}, true},
    };
    // No ticket holds the slot here, so each upload gets its offer without queueing behind
    // another. The slots object is shared by the cases: a slot or queue entry left behind by one
    // would disturb the next. The log is fresh each time, so that waiting for the first "a:QC"
    // cannot be satisfied by an earlier case.
    for (const Case& c : cases) {
        EventLog caseLog;
        PeerEnd a(clock, "a");
        a.socket->setReceiveTimeout(20000);
        {
            ScriptedReceiver ra("a", a.far, c.answers, caseLog);
            UploadRun run(slots, a);
            if (c.closeAfterOffer) {
                // Closing only after the refusal is logged makes sure the peer disappears between
                // two offers, not before the first.
                ASSERT_TRUE(caseLog.waitForCount("a:QC", 1));
                a.far.shutdown();
            }
            ASSERT_TRUE(run.finished()) << c.what;
            EXPECT_EQ(run.result(), UploadSlots::Wait::Failed) << c.what;
        }
        // The run has been destroyed by now, so these counts cover both the failed wait and the
        // release of its ticket.
        EXPECT_EQ(slots.queuedCount(), 0u) << c.what;
        EXPECT_EQ(slots.activeCount(), 0u) << c.what;
    }
}

// A peer that never answers its offer holds only the slot it claimed: the upload queued
// behind it hears "Queued remotely" on joining and every 15 steps, and takes the next slot
// that frees, while the silent one still waits for its answer.
TEST(UploadAdmissionTest, ASilentPeerHoldsUpNoOtherUpload) {
    test::ManualClock clock;  // socket time-outs in real time: the silent wait outlasts the test
    // Of the two slots, x takes one and the silent peer's open offer claims the other, which
    // leaves none for b until x's ticket goes.
    test::FakeSettings settings{2};
    UploadSlots slots(clock, settings);
    EventLog log;
    PeerEnd x(clock, "x"), silent(clock, "s"), b(clock, "b");
    ScriptedReceiver rx("x", x.far, {"OK"}, log), rs("s", silent.far, {""}, log), rb("b", b.far, {"OK"}, log);
    auto holder = std::make_unique<UploadSlotTicket>(slots, *x.socket, *x.song);
    ASSERT_TRUE(slots.tryStartUpload(*holder));
    UploadRun runSilent(slots, silent);
    ASSERT_TRUE(log.waitForCount("s:Begin", 1));

    UploadRun runB(slots, b);
    ASSERT_TRUE(log.waitForCount("b:Queued remotely", 1)) << "queued beside the silent peer, and told so";
    ASSERT_TRUE(clock.runUntil([&] { return log.matching("b:Queued remotely").size() >= 2; }))
        << "the notices keep their schedule";
    EXPECT_TRUE(log.matching("b:Begin").empty()) << "no slot is free yet";

    holder.reset();  // a slot frees
    ASSERT_TRUE(runB.finished());
    EXPECT_EQ(runB.result(), UploadSlots::Wait::Admitted);
    EXPECT_TRUE(log.waitForCount("b:OK", 1));
    EXPECT_FALSE(runSilent.done()) << "the silent peer's offer is still unanswered";
    // The two are b's new slot and the one still claimed by the unanswered offer.
    EXPECT_EQ(slots.activeCount(), 2u);

    // Closing the far end is what ends the silent wait; the offer then counts as failed, not
    // cancelled.
    silent.far.shutdown();
    ASSERT_TRUE(runSilent.finished());
    EXPECT_EQ(runSilent.result(), UploadSlots::Wait::Failed);
}

// A freed slot goes to the next queued upload at once, not at its next wait step.
TEST(UploadAdmissionTest, AFreedSlotIsOfferedWithoutWaitingForTheNextStep) {
    test::ManualClock clock;
    test::FakeSettings settings{1};
    UploadSlots slots(clock, settings);
    EventLog log;
    PeerEnd x(clock, "x"), a(clock, "a");
    ScriptedReceiver rx("x", x.far, {"OK"}, log), ra("a", a.far, {"OK"}, log);
    auto holder = std::make_unique<UploadSlotTicket>(slots, *x.socket, *x.song);
    ASSERT_TRUE(slots.tryStartUpload(*holder));
    UploadRun run(slots, a);
    ASSERT_TRUE(log.waitForCount("a:Queued remotely", 1));
    // The upload must already be asleep on the clock. If the slot were freed earlier, the upload
    // could find it free on its own and the test would not exercise the wake-up.
    ASSERT_TRUE(clock.waitForWaiters(1));
    holder.reset();  // the clock stands still: only a wake-up can start the upload
    ASSERT_TRUE(run.finished());
    EXPECT_EQ(run.result(), UploadSlots::Wait::Admitted);
}

// Made-up user ids from one address fill its share of the queue and no more.
TEST_F(UploadSlotsTest, OneAddressQueuesAFewUploadsAtMost) {
    PeerEnd x(clock, "x");
    ScriptedReceiver rx("x", x.far, {"OK"}, log);
    UploadSlotTicket holder(slots, *x.socket, *x.song);
    ASSERT_TRUE(slots.tryStartUpload(holder));
    // Runs and receivers refer to their PeerEnd, so the ends live on the heap and stay in place
    // when the vector grows. The order of declaration matters too: the runs are destroyed first,
    // then the receivers, then the ends.
    std::vector<std::unique_ptr<PeerEnd>> ends;
    std::vector<std::unique_ptr<ScriptedReceiver>> receivers;
    std::vector<std::unique_ptr<UploadRun>> runs;
    // The bound is inclusive, so one upload more than the limit is started. That last one is not
    // awaited in the queue count, because it should be turned away.
    for (std::size_t i = 0; i <= MaxQueuedUploadsPerAddress; ++i) {
        const std::string id = "made-up-" + std::to_string(i);
        ends.push_back(std::make_unique<PeerEnd>(clock, id));
        receivers.push_back(std::make_unique<ScriptedReceiver>(id, ends.back()->far, std::vector<std::string>{}, log));
        runs.push_back(std::make_unique<UploadRun>(slots, *ends.back()));
        if (i < MaxQueuedUploadsPerAddress) {
            ASSERT_TRUE(eventually([&] { return slots.queuedCount() == i + 1; }));
        }
    }
    ASSERT_TRUE(runs.back()->finished());
    EXPECT_EQ(runs.back()->result(), UploadSlots::Wait::Failed) << "one more from the same address";
    EXPECT_EQ(slots.queuedCount(), MaxQueuedUploadsPerAddress);
    for (std::size_t i = 0; i < MaxQueuedUploadsPerAddress; ++i) EXPECT_FALSE(runs[i]->done());
    // Cancelling every record first lets the waits end side by side; clear() alone would cancel
    // and join them one after another.
    for (auto& end : ends) end->song->cancel();
    runs.clear();
}

TEST_F(UploadSlotsTest, ACancelledUploadLeavesTheQueue) {
    PeerEnd x(clock, "x"), a(clock, "a");
    // The receiver for a has no answers in its script, as the slot stays taken and no offer should
    // reach it.
    ScriptedReceiver rx("x", x.far, {"OK"}, log), ra("a", a.far, {}, log);
    UploadSlotTicket holder(slots, *x.socket, *x.song);
    ASSERT_TRUE(slots.tryStartUpload(holder));
    {
        UploadRun run(slots, a);
        ASSERT_TRUE(eventually([&] { return slots.queuedCount() == 1; }));
        a.song->cancel();
        ASSERT_TRUE(run.finished());
        EXPECT_EQ(run.result(), UploadSlots::Wait::Cancelled);
    }
    EXPECT_EQ(slots.queuedCount(), 0u);
    EXPECT_EQ(a.observer.last(), "cancelled");
}

// "Queued remotely" goes out when the upload joins its peer's queue and then every 15
// wait steps. Each notice shows "Queued locally" first, at the same moment.
// A freed slot goes to the waiting upload at the release, not at its next wait step: on
// the manual clock, no time passes between the two.
TEST(UploadSlotRefillTest, AReleasedSlotIsOfferedAtOnce) {
    test::ManualClock clock;
    test::FakeSettings settings{1};
    UploadSlots slots{clock, settings};
    EventLog log;
    PeerEnd x(clock, "x"), y(clock, "y");
    ScriptedReceiver rx("x", x.far, {"OK"}, log), ry("y", y.far, {"OK"}, log);
    UploadSlotTicket first(slots, *x.socket, *x.song);
    ASSERT_EQ(slots.waitForSlot(first), UploadSlots::Wait::Admitted);
    UploadRun second(slots, y);
    ASSERT_TRUE(clock.waitForWaiters(1)) << "the second upload waits for a slot";
    // Taken while the second upload sleeps. Nothing advances the clock before the comparison
    // below, so an equal count shows that the release itself led to the admission.
    const std::uint64_t at = clock.tickCount();
    slots.releaseUploadSlot(first);
    EXPECT_TRUE(eventually([&] { return second.done(); })) << "admitted only at its next step";
    EXPECT_EQ(clock.tickCount(), at);
    // Reached without a wake-up only after the check above has failed; a whole wait step then
    // gives the upload a chance to finish.
    if (!second.done()) clock.advance(AdmissionSleepMs * AdmissionSleepsPerStep);
    ASSERT_TRUE(second.finished());
    EXPECT_EQ(second.result(), UploadSlots::Wait::Admitted);
}

TEST(UploadQueueCadenceTest, QueuedRemotelyOnJoiningAndEveryFifteenSteps) {
    test::ManualClock clock;
    test::FakeSettings settings{1};
    UploadSlots slots(clock, settings);
    EventLog log;
    PeerEnd x(clock, "x"), a(clock, "a");
    ScriptedReceiver rx("x", x.far, {"OK"}, log), ra("a", a.far, {}, log);
    UploadSlotTicket holder(slots, *x.socket, *x.song);
    ASSERT_TRUE(slots.tryStartUpload(holder));  // the one slot stays taken

    std::atomic<bool> ended{false};
    std::thread waiter([&] {
        UploadSlotTicket ticket(slots, *a.socket, *a.song);
        slots.waitForSlot(ticket);
        ended = true;
    });
    // Counts on the uploader's side, where the status is already recorded once the waiter sleeps.
    // The peer's log may lag behind, as the notice has to cross the connection.
    auto notices = [&] {
        int n = 0;
        for (const auto& e : a.observer.events()) n += e == "status:Queued locally";
        return n;
    };
    // Running total of sleeps. A step has ten of 200 ms, so step 1 covers sleeps 1 to 10 and step
    // 32 begins with sleep 311.
    std::size_t waits = 0;
    for (int step = 1; step <= 32; ++step) {
        // The waiter has made its attempt and queue step and sleeps its first 200 ms.
        ASSERT_TRUE(clock.waitForTotalWaits(++waits));
        // Integer division keeps the count at 1 for steps 1 to 15, since 14 / 15 is 0; step 16
        // gives 2, and steps 31 and 32 give 3.
        const int expected = 1 + (step - 1) / 15;  // steps 1, 16 and 31
        EXPECT_EQ(notices(), expected) << "after step " << step;
        for (int i = 0; i < 10; ++i) {
            // The first sleep of the step was awaited above. Each later one must have begun before
            // the clock moves, so that one advance ends exactly one sleep.
            if (i > 0) {
                ASSERT_TRUE(clock.waitForTotalWaits(++waits));
            }
            clock.advance(200);
        }
    }
    // The waiter may enter step 33 before it sees the cancel, but that step sends no notice: 1 +
    // 32 / 15 is still 3.
    a.song->cancel();
    clock.requestStop();
    waiter.join();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(log.waitForCount("a:Queued remotely", 3));
    // The wait above proves at least three notices, this line that there are no more.
    EXPECT_EQ(log.matching("a:Queued remotely").size(), 3u);
}

}  // namespace
}  // namespace tdv::transfer

/*
 * Checks how transfer records are built, held and reported on. One group feeds text with '?'
 * separators to the factories and reads back the fields or the RecordError; another counts
 * references and live records while handles are copied, moved and dropped. The observer tests
 * raise events on a record and compare what the observers noted: the first terminal event wins and
 * later events are dropped. The live count is shared by all records, so tests compare it with a
 * value taken at their start.
 */
#include "transfer/records/TransferRecord.h"

#include "transfer/records/TransferRef.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "RecordingObserver.h"

namespace tdv::transfer {
namespace {

using test::RecordingObserver;
using test::SongRef;

// Turns the outcome into a string so that success and failure fit one table: the error text, or an
// empty string when a record was built. That record is dropped at once.
std::string errorOf(std::int32_t kind, const char* text) {
    try {
        TransferRecord::fromTicketEntry(kind, text);
    } catch (const RecordError& e) {
        return e.what();
    }
    return "";
}

TEST(RecordTest, TicketEntryReadsNineFields) {
    // The leading '?' yields no empty first field, and the tenth field, "ignored", is left unread.
    SongRef s(TransferRecord::fromTicketEntry(KindDirect, "?music\\rock?song.mp3?10.0.0.7?6699?4096?x?42?44100?128?ignored"));
    EXPECT_EQ(s->remoteDir, "music\\rock");
    EXPECT_EQ(s->fileName, "song.mp3");
    EXPECT_EQ(s->host, "10.0.0.7");
    EXPECT_EQ(s->port, "6699");
    EXPECT_EQ(s->sizeText, "4096");
    EXPECT_EQ(s->ticketExtra, "x");
    EXPECT_EQ(s->peerUserId(), "42");
    EXPECT_EQ(s->freq, "44100");
    EXPECT_EQ(s->bitrate, "128");
    EXPECT_EQ(s->initialStatus, "Waiting");
    EXPECT_EQ(s->resumeOffset, "0");
    EXPECT_EQ(s->kind, KindDirect);
    EXPECT_FALSE(s->isUpload);
    EXPECT_TRUE(s->isActive());
    // The handle in this test is the one holder; building a record leaves no hidden reference
    // behind.
    EXPECT_EQ(s->refCount(), 1);
    EXPECT_EQ(s->connectCountdown.load(), 60);
    EXPECT_EQ(s->localDir, "");
    EXPECT_EQ(s->peerName(), "");
}

TEST(RecordTest, TicketEntryFailures) {
    struct Case {
        // The kind decides whether the text is parsed at all. Even for a logged-out peer a null
        // pointer is refused, while empty or separator-only text is accepted.
        std::int32_t kind;
        const char* text;
        const char* error;
    } cases[] = {
        {KindDirect, nullptr, "no buff"},
        {KindPeerLoggedOut, nullptr, "no buff"},
        {KindDirect, "", "bad file format"},
        {KindRelayed, "a?b?c?d?e?f?g?h", "bad file format"},
        // An empty field cannot be written: "??" is one separator, so a field goes missing.
        {KindDirect, "a??c?d?e?f?g?h?i", "bad file format"},
        {KindDirect, "a?b?c?d?e?f?g?h?i", ""},
        {KindPeerLoggedOut, "", ""},  // nothing is read for a logged-out peer
        {KindPeerLoggedOut, "???", ""},
    };
    // A null text is replaced in the message, since streaming a null char pointer is undefined.
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.kind, c.text), c.error) << (c.text ? c.text : "null");
}

TEST(RecordTest, LoggedOutPeerRecordCarriesOnlyItsKind) {
    // The text would parse as nine good fields, so an empty file name shows that it was not read.
    SongRef s(TransferRecord::fromTicketEntry(KindPeerLoggedOut, "a?b?c?d?e?f?g?h?i"));
    EXPECT_EQ(s->kind, KindPeerLoggedOut);
    EXPECT_EQ(s->fileName, "");
    EXPECT_EQ(s->initialStatus, "Waiting");
}

TEST(RecordTest, PushRequestReadsSixFields) {
    // Six fields are taken in the order folder, name, host, port, size and user id. A seventh is
    // left alone, and blanks or a trailing backslash inside a field survive.
    SongRef s(TransferRecord::fromPushRequest("shared\\?a b.mp3?192.168.1.9?7000?123?77?more"));
    EXPECT_EQ(s->remoteDir, "shared\\");
    EXPECT_EQ(s->fileName, "a b.mp3");
    EXPECT_EQ(s->host, "192.168.1.9");
    EXPECT_EQ(s->port, "7000");
    EXPECT_EQ(s->sizeText, "123");
    EXPECT_EQ(s->peerUserId(), "77");
    EXPECT_EQ(s->initialStatus, "Ready to send");
    EXPECT_EQ(s->kind, KindRelayed);
    EXPECT_TRUE(s->isUpload);

    for (const char* bad : {"", "a?b?c?d?e", "a?b??c?d?e"}) {
        try {
            TransferRecord::fromPushRequest(bad);
            // Reached when no exception came; without it a text that was wrongly accepted would
            // pass unnoticed.
            ADD_FAILURE() << bad;
        } catch (const RecordError& e) {
            EXPECT_STREQ(e.what(), "bad file format") << bad;
        }
    }
    EXPECT_THROW(TransferRecord::fromPushRequest(nullptr), RecordError);
}

TEST(RecordTest, IncomingRequestAndNapsterRecords) {
    // The size does not fit in 32 bits, so a narrower type on the way to sizeText would change the
    // digits.
    SongRef in(TransferRecord::forIncomingRequest("/home/u/Music/x.mp3", 5000000000LL));
    EXPECT_EQ(in->fileName, "/home/u/Music/x.mp3");
    EXPECT_EQ(in->sizeText, "5000000000");
    EXPECT_EQ(in->kind, KindDirect);
    EXPECT_TRUE(in->isUpload);
    EXPECT_EQ(in->initialStatus, "");

    SongRef nap(TransferRecord::forNapster());
    EXPECT_EQ(nap->initialStatus, "Waiting");
    EXPECT_FALSE(nap->isUpload);
    EXPECT_EQ(nap->resumeOffset, "0");
}

TEST(RecordTest, TheLastHandleDeletesWhoeverDropsIt) {
    // The count then runs through one record's life: one reference, two after the copy, still two
    // after the move, one after the first release, and gone with the second.
    const auto before = TransferRecord::liveCount();
    TransferRef thread = TransferRecord::forNapster();
    EXPECT_EQ(TransferRecord::liveCount(), before + 1);
    TransferRef row = thread;  // the window's row
    EXPECT_EQ(row->refCount(), 2);
    // A move hands over the reference without counting, so the source handle must end up empty or
    // the same reference would be released twice.
    TransferRef moved = std::move(thread);  // passed on: no second holder
    EXPECT_FALSE(thread);
    EXPECT_EQ(row->refCount(), 2);
    moved.reset();  // the transfer thread
    EXPECT_EQ(TransferRecord::liveCount(), before + 1);
    row = TransferRef();  // the window, last
    EXPECT_EQ(TransferRecord::liveCount(), before);
}

TEST(RecordTest, AssigningAHandleToItsOwnRecordKeepsIt) {
    TransferRef a = TransferRecord::forNapster();
    // A handle made from the record itself adds its own reference, which makes two.
    TransferRef b(*a);
    // Both sides already hold the same record, so what the assignment takes and what it releases
    // must cancel out.
    a = b;
    b = a;
    EXPECT_EQ(a->refCount(), 2);
    // A self-move must not empty the handle: that would leave b as the one holder and the count at
    // 1.
    a = std::move(a);
    EXPECT_TRUE(a);
    EXPECT_EQ(b->refCount(), 2);
}

TEST(ObserverTest, EventsReachEveryObserverInRegistrationOrder) {
    SongRef s(TransferRecord::forNapster());
    std::vector<std::string> order;
    // Notes its name in a list shared by both observers, which shows the order of calls between
    // them; the separate event lists of the base class cannot show that.
    struct Named : RecordingObserver {
        Named(std::vector<std::string>& order, std::string name) : order_(order), name_(std::move(name)) {}
        void statusText(TransferRecord& song, const std::string& t) override {
            order_.push_back(name_ + ":" + t);
            // Overriding hides the base version, so without this call "status:Connected" would be
            // missing from events().
            RecordingObserver::statusText(song, t);
        }
        std::vector<std::string>& order_;
        std::string name_;
    } first(order, "first"), second(order, "second");
    s->addObserver(&first);
    s->addObserver(&second);
    s->transferStarted();
    s->statusText("Connected");
    s->peerNameText("bob");
    s->fileNameText("a.mp3");
    s->rateText("1.00");
    s->timeLeftText("5 sec");
    s->percentText("50");
    s->progressText("1K of 2K (at 1K/sec)");
    s->transferRetrying();
    // True means that this call ended the transfer; once a record has ended, the same call returns
    // false.
    EXPECT_TRUE(s->completed("Completed download from bob"));
    const std::vector<std::string> expected = {
        "transferStarted", "status:Connected", "peerName:bob", "fileName:a.mp3", "rate:1.00", "timeLeft:5 sec",
        "percent:50", "progress:1K of 2K (at 1K/sec)", "transferRetrying", "completed:Completed download from bob"};
    EXPECT_EQ(first.events(), expected);
    EXPECT_EQ(second.events(), expected);
    // Two entries suffice although ten events were raised, because Named overrides statusText
    // alone.
    EXPECT_EQ(order, (std::vector<std::string>{"first:Connected", "second:Connected"}));
    // The name passed to peerNameText is also kept in the record, not just sent on to the
    // observers.
    EXPECT_EQ(s->peerName(), "bob");
    EXPECT_EQ(s->refCount(), 1) << "the terminal event leaves the holders alone";
}

TEST(ObserverTest, EachTerminalEventEndsTheTransferOnce) {
    using Raise = bool (*)(TransferRecord&);
    // Each name is also the exact event text expected from the observer. cancel() gives no result,
    // so its entry returns true to fit the common signature.
    const std::pair<const char*, Raise> terminals[] = {
        {"connectFailed", [](TransferRecord& s) { return s.connectFailed(); }},
        {"handshakeFailed", [](TransferRecord& s) { return s.handshakeFailed(); }},
        {"completed:done", [](TransferRecord& s) { return s.completed("done"); }},
        {"interrupted:lost", [](TransferRecord& s) { return s.interrupted("lost"); }},
        {"fileError:/x", [](TransferRecord& s) { return s.fileError("/x"); }},
        {"cancelled", [](TransferRecord& s) { s.cancel(); return true; }},
    };
    for (const auto& [name, raise] : terminals) {
        RecordingObserver o;
        SongRef s(TransferRecord::forNapster());
        s->addObserver(&o);
        EXPECT_TRUE(raise(*s));
        EXPECT_TRUE(s->ended());
        // Whatever follows reaches nobody.
        EXPECT_FALSE(s->interrupted("late"));
        EXPECT_FALSE(s->completed("late"));
        s->cancel();
        s->statusText("late");
        // One entry in the list proves that the late status, the late terminal events and the
        // second cancel were all dropped.
        EXPECT_EQ(o.events(), std::vector<std::string>{name});
        EXPECT_EQ(s->refCount(), 1) << name;
    }
}

TEST(ObserverTest, CancelStopsTheTransfer) {
    RecordingObserver o;
    SongRef s(TransferRecord::forNapster());
    s->addObserver(&o);
    s->cancel();
    EXPECT_FALSE(s->isActive());
    EXPECT_EQ(o.events(), std::vector<std::string>{"cancelled"});
    EXPECT_EQ(s->refCount(), 1);
}

TEST(ObserverTest, RecordWithoutObserversStillEnds) {
    const auto before = TransferRecord::liveCount();
    {
        // The inner block ends the handle's life before the last count is taken.
        TransferRef s = TransferRecord::forNapster();
        s->statusText("Connected");
        EXPECT_TRUE(s->interrupted("lost"));
        EXPECT_EQ(TransferRecord::liveCount(), before + 1) << "an ended record lives while it is held";
    }
    EXPECT_EQ(TransferRecord::liveCount(), before);
}

// A cancel from the window thread racing the transfer thread's completion: one terminal
// event, and the record goes when the last holder lets go, whichever thread that is.
TEST(ObserverTest, CancelDuringCompletionEndsTheTransferExactlyOnce) {
    const auto before = TransferRecord::liveCount();
    int completedWins = 0, cancelWins = 0;
    // Which thread wins depends on scheduling, so the race is repeated and either winner is
    // accepted.
    for (int round = 0; round < 300; ++round) {
        // Declared before the handle, so it outlives the record that keeps a pointer to it.
        RecordingObserver o;
        TransferRef row = TransferRecord::forNapster();
        row->addObserver(&o);
        // Holds both threads back until both exist; otherwise the first could finish before the
        // second starts, and there would be no race.
        std::atomic<bool> go{false};
        // Copying the handle into the lambda gives the transfer thread its own reference. It goes
        // away with the thread's callable, before join returns.
        std::thread transfer([&go, socket = row] {
            while (!go) std::this_thread::yield();
            socket->percentText("100");
            // A cancel can still land between this check and completed(), so the record itself has
            // to decide which of the two ends the transfer.
            if (socket->isActive()) socket->completed("Completed download from x");
        });
        // This thread borrows the row by reference and adds no holder, so the row must stay
        // untouched until the join.
        std::thread window([&] {
            while (!go) std::this_thread::yield();
            row->cancel();
        });
        go = true;
        transfer.join();
        window.join();
        EXPECT_EQ(o.terminalCount(), 1) << "round " << round;
        // Read after both joins, when the transfer thread's reference is gone and the row's is
        // left.
        EXPECT_EQ(row->refCount(), 1) << "round " << round;
        (o.last() == "cancelled" ? cancelWins : completedWins)++;
        row.reset();
    }
    EXPECT_EQ(TransferRecord::liveCount(), before);
    EXPECT_EQ(completedWins + cancelWins, 300);
}

TEST(ObserverTest, ObserversAddedWhileAnotherThreadRaisesEvents) {
    SongRef s(TransferRecord::forNapster());
    std::vector<std::unique_ptr<RecordingObserver>> observers;
    // All observers exist before the thread starts, so registration is the one thing that runs
    // beside the events.
    for (int i = 0; i < 50; ++i) observers.push_back(std::make_unique<RecordingObserver>());
    std::thread raiser([&] {
        for (int i = 0; i < 500; ++i) s->statusText("Queued");
    });
    for (auto& o : observers) s->addObserver(o.get());
    raiser.join();
    // Raised after the join, with all 50 observers registered. How many "Queued" texts each one
    // saw depends on timing, so just the last event is compared.
    s->completed("done");
    for (auto& o : observers) EXPECT_EQ(o->last(), "completed:done");
}

TEST(ObserverTest, HandlesCopiedAndDroppedOnManyThreads) {
    const auto before = TransferRecord::liveCount();
    TransferRef s = TransferRecord::forNapster();
    std::vector<std::thread> holders;
    for (int t = 0; t < 8; ++t) {
        // Each thread starts with its own reference, copied from s here.
        holders.emplace_back([held = s] {
            for (int i = 0; i < 1000; ++i) {
                // Every round adds one reference, moves it and drops it again. Over eight threads
                // that makes 8000 matched pairs, and a single lost update would leave the final
                // count off 1.
                TransferRef copy = held;
                TransferRef passed = std::move(copy);
            }
        });
    }
    for (auto& h : holders) h.join();
    EXPECT_EQ(s->refCount(), 1);
    s.reset();
    EXPECT_EQ(TransferRecord::liveCount(), before);
}

}  // namespace
}  // namespace tdv::transfer

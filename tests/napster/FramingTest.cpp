// Message framing as the client reads and writes it on a real loopback connection.
#include "Loopback.h"
#include "NapWire.h"
#include "napster/MessageReader.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

namespace tdv::napster::test {
namespace {

// Drives readNapMessageFrom and sendNapMessageTo over a loopback pair: the test writes or reads
// raw bytes on pair.far while the client code works on pair.near. A read is judged by three things
// together: the type or code, the payload and whether the connection counts as lost. Sleeps follow
// the manual clock, which a test must advance itself, while socket budgets run in real time scaled
// by setSocketScale. Tests that act during a read therefore run it in a second thread and step the
// clock from the first.
class FramingTest : public ::testing::Test {
protected:
    NapReadOutcome read(const StillActive& active = {}) { return readNapMessageFrom(pair.near, clock, active); }
    // Budgets that run out in a few real milliseconds.
    void shortBudgets() { clock.setSocketScale(0.002); }
    // Runs the read while the server keeps sending `bytes` every few milliseconds.
    NapReadOutcome whileSending(const std::string& bytes, const std::function<NapReadOutcome()>& reading) {
        // Atomic because the sender thread polls it while this thread clears it.
        std::atomic<bool> sending{true};
        std::thread sender([&] {
            while (sending && pair.far.sendAll(bytes)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        const NapReadOutcome out = reading();
        // Has to come before the join: the sender loops for as long as its sends succeed, so
        // joining first could wait forever.
        sending = false;
        sender.join();
        return out;
    }

    tdv::test::ManualClock clock;
    LoopbackPair pair = loopbackPair();
};

struct FrameCase {
    const char* name;
    std::string bytes;        // what the server sends before the client reads
    int result;               // type or code
    std::string payload;
    bool lost;
};

TEST_F(FramingTest, ReadsWhatTheServerSentAsTable) {
    const std::string full512(512, 'x');
    // Sizes of 512 and 513 fix the limit on both sides. The 65535 row sends no payload at all, so
    // the refusal must come from the header alone. Types 214 and 621 are passed over until another
    // type arrives. Type 0x0102 travels as 02 01, and a reader with the bytes swapped would report
    // 0x0201.
    const FrameCase cases[] = {
        {"plain", napMessage(3, "anon@napster.com"), 3, "anon@napster.com", false},
        {"empty payload", napMessage(202, ""), 202, "", false},
        {"payload of exactly 512", napMessage(201, full512), 201, full512, false},
        {"announced 513 drops", napHeader(513, 201) + std::string(513, 'y'), NapReadTooLong, "", true},
        {"announced 65535 drops", napHeader(65535, 201), NapReadTooLong, "", true},
        {"statistics first", napMessage(214, "12 3400 17") + napMessage(3, "ok"), 3, "ok", false},
        {"motd and statistics interleaved",
         napMessage(621, "Welcome") + napMessage(214, "1 2 3") + napMessage(621, "") + napMessage(204, "ack"), 204,
         "ack", false},
        {"type read little-endian", napMessage(0x0102, "z"), 0x0102, "z", false},
        {"payload cut at its first NUL", napMessage(201, std::string("ab\0cd", 5)), 201, "ab", false},
        {"oversized after skipped ones", napMessage(214, "s") + napHeader(600, 201), NapReadTooLong, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new pair for each case, since a dropped message can leave bytes behind that the next
        // case would take for a header.
        LoopbackPair p = loopbackPair();
        ASSERT_TRUE(p.far.sendAll(c.bytes));
        const NapReadOutcome out = readNapMessageFrom(p.near, clock, {});
        EXPECT_EQ(out.result, c.result);
        EXPECT_EQ(out.payload, c.payload);
        EXPECT_EQ(out.connectionLost, c.lost);
    }
}

TEST_F(FramingTest, ConsecutiveReadsStayInStep) {
    // The 214 between "one" and "two" must be consumed whole, payload included, or the following
    // read would start inside it.
    ASSERT_TRUE(pair.far.sendAll(napMessage(201, "one") + napMessage(214, "x") + napMessage(201, "two") +
                                 napMessage(202, "")));
    EXPECT_EQ(read().payload, "one");
    EXPECT_EQ(read().payload, "two");
    EXPECT_EQ(read().result, 202);
}

TEST_F(FramingTest, ServerClosingIsABrokenConnection) {
    // Ten payload bytes are announced and three arrive before the close.
    ASSERT_TRUE(pair.far.sendAll(napHeader(10, 201) + "abc"));
    pair.far.close();
    const auto out = read();
    EXPECT_EQ(out.result, NapReadBroken);
    EXPECT_TRUE(out.connectionLost);

    LoopbackPair closed = loopbackPair();
    closed.far.close();
    const auto before = readNapMessageFrom(closed.near, clock, {});
    EXPECT_EQ(before.result, NapReadBroken) << "a close before any header must not pass for a slow server";
    EXPECT_TRUE(before.connectionLost);
}

TEST_F(FramingTest, ServerClosingInTheMiddleOfAHeaderIsABrokenConnectionAtOnce) {
    ASSERT_TRUE(pair.far.sendAll(napHeader(10, 201).substr(0, 2)));
    pair.far.close();
    // The clock stands still: a reader that waited for the rest of the header would not end.
    auto reading = std::async(std::launch::async, [&] { return read(); });
    // Twenty real seconds bound a read that should end at once. On failure the clock is driven
    // until the reader finishes, because get() below would otherwise block.
    if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the read waited for a header the closed connection cannot complete";
        clock.runUntil([&] { return reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    }
    const auto out = reading.get();
    EXPECT_EQ(out.result, NapReadBroken);
    EXPECT_TRUE(out.connectionLost);
}

TEST_F(FramingTest, SilentServerEndsTheReadWithinItsBudgetAndKeepsTheConnection) {
    shortBudgets();
    const auto out = read();
    EXPECT_EQ(out.result, NapReadNothing);
    EXPECT_FALSE(out.connectionLost);
    // The connection is still usable: a later message is read whole.
    ASSERT_TRUE(pair.far.sendAll(napMessage(3, "late")));
    // Back to full budgets, so the second read is not cut short by the tiny scale the first one
    // needed.
    clock.setSocketScale(1.0);
    EXPECT_EQ(read().payload, "late");
}

TEST_F(FramingTest, HeaderArrivingInPiecesIsWaitedFor) {
    const std::string message = napMessage(201, "pieces");
    ASSERT_TRUE(pair.far.sendAll(message.substr(0, 2)));
    auto reading = std::async(std::launch::async, [&] { return read(); });
    // Waiting for the sleeper proves the reader has already met the two-byte header. Without it
    // the rest could arrive before the first peek and the retry would go untested.
    ASSERT_TRUE(clock.waitForWaiters(1)) << "the reader sleeps between short peeks";
    ASSERT_TRUE(pair.far.sendAll(message.substr(2)));
    clock.advance(HeaderRetrySleepMs);
    const auto out = reading.get();
    EXPECT_EQ(out.result, 201);
    EXPECT_EQ(out.payload, "pieces");
}

TEST_F(FramingTest, HeaderThatNeverCompletesGivesUpAfterItsShortPeeksWithoutLosingStep) {
    // This is the low length byte. The later 00 03 00 completes a header of length 3 and type 3,
    // which matches "end" only if the first byte was peeked and not taken.
    ASSERT_TRUE(pair.far.sendAll(std::string("\x03", 1)));
    auto reading = std::async(std::launch::async, [&] { return read(); });
    ASSERT_TRUE(clock.runUntil([&] { return reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const auto out = reading.get();
    EXPECT_EQ(out.result, NapReadNothing);
    EXPECT_FALSE(out.connectionLost);
    // The byte stayed queued: completing the message makes the next read whole.
    ASSERT_TRUE(pair.far.sendAll(std::string("\x00\x03\x00", 3) + "end"));
    EXPECT_EQ(read().payload, "end");
}

TEST_F(FramingTest, ClearedTransferEndsTheReadWithoutTakingAnything) {
    ASSERT_TRUE(pair.far.sendAll(napMessage(204, "queued")));
    // A callback that returns false ends the read before the queued message is touched, so the
    // next read still finds it.
    const auto out = read([] { return false; });
    EXPECT_EQ(out.result, NapReadNothing);
    EXPECT_FALSE(out.connectionLost);
    EXPECT_EQ(read([] { return true; }).payload, "queued");
}

TEST_F(FramingTest, ServerThatOnlySendsUnaskedMessagesCannotHoldTheReader) {
    shortBudgets();
    // Each message is complete but skipped, so the budget has to cover the whole read and not
    // start again with every message.
    const auto out = whileSending(napMessage(214, "12 3400 17"), [&] { return read(); });
    EXPECT_EQ(out.result, NapReadNothing);
    EXPECT_FALSE(out.connectionLost);
}

TEST_F(FramingTest, DribblingPayloadCannotStretchTheReadAndDropsTheConnection) {
    shortBudgets();
    // 399 bytes are still owed and come one at a time, at least 2 ms apart. Giving up inside a
    // payload loses the message boundary, hence a lost connection here but not in the test above.
    ASSERT_TRUE(pair.far.sendAll(napHeader(400, 201) + "a"));
    const auto out = whileSending("b", [&] { return read(); });
    EXPECT_EQ(out.result, NapReadBroken);
    EXPECT_TRUE(out.connectionLost);
}

TEST_F(FramingTest, SendWritesLittleEndianHeaderThenPayload) {
    ASSERT_TRUE(sendNapMessageTo(pair.near, 200, "FILENAME CONTAINS \"x\" MAX_RESULTS 5"));
    ASSERT_TRUE(sendNapMessageTo(pair.near, 0x1234, ""));
    const std::string payload(300, 'p');
    ASSERT_TRUE(sendNapMessageTo(pair.near, 2, payload));
    pair.far.setRecvTimeout(5000);
    std::string wire(4 + 35 + 4 + 4 + 300, '\0');
    ASSERT_EQ(pair.far.recvAll(wire.data(), wire.size()), wire.size());
    // Lengths are given explicitly because the headers contain NULs. 0x23 is 35, the size of the
    // query text, and 300 is 0x012c, written 2c 01.
    EXPECT_EQ(wire, std::string("\x23\x00\xc8\x00", 4) + "FILENAME CONTAINS \"x\" MAX_RESULTS 5" +
                        std::string("\x00\x00\x34\x12", 4) + std::string("\x2c\x01\x02\x00", 4) + payload);
}

TEST_F(FramingTest, SendRefusesWhatTheLengthFieldCannotCarryAndFailsWithoutAConnection) {
    // 65535 is the largest value two bytes hold; 65536 would be written as length 0. The 512 limit
    // applies to reading, not to sending.
    EXPECT_FALSE(sendNapMessageTo(pair.near, 200, std::string(65536, 'a')));
    EXPECT_TRUE(sendNapMessageTo(pair.near, 200, std::string(65535, 'a')));
    platform::TcpSocket none;
    EXPECT_FALSE(sendNapMessageTo(none, 200, "x"));
}

}  // namespace
}  // namespace tdv::napster::test

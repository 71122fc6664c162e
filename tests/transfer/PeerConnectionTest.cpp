/*
 * Checks how PeerConnection frames its bytes over a loopback pair: one end is wrapped in the
 * connection, the other stays a raw socket that shows what was sent or supplies handwritten bytes.
 * Numbers and Ok travel as text padded with NULs, in three bytes for a code or Ok and five for a
 * length or probe number, and a string's body follows its length directly. Tables of cases drive
 * sending, split reads and early closes; single tests cover the time-out, peeking, the attached
 * record, closing and connecting.
 */
#include "transfer/protocol/PeerConnection.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "Loopback.h"
#include "RecordingObserver.h"
#include "support/ManualClock.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::transfer {
namespace {

using namespace std::string_literals;
using test::readRaw;

class SocketFraming : public ::testing::Test {
protected:
    void SetUp() override {
        auto pair = test::makeLoopbackPair();
        ASSERT_TRUE(pair.near.valid() && pair.far.valid());
        far = std::move(pair.far);
        socket = std::make_unique<PeerConnection>(std::move(pair.near), clock);
    }

    // Declared before socket, so it is destroyed after the connection that was built with it.
    test::ManualClock clock;
    platform::TcpSocket far;
    std::unique_ptr<PeerConnection> socket;
};

TEST_F(SocketFraming, SendsEachFieldByteForByte) {
    struct Case {
        const char* what;
        std::function<bool(PeerConnection&)> send;
        // Needs the s suffix on its literals: "5\0\0"s keeps all three bytes, while a plain
        // literal would end at the first NUL.
        std::string wire;
    } cases[] = {
        {"code 5", [](PeerConnection& s) { return s.sendCode(5); }, "5\0\0"s},
        {"code 99", [](PeerConnection& s) { return s.sendCode(99); }, "99\0"s},
        {"length 0", [](PeerConnection& s) { return s.sendLength(0); }, "0\0\0\0\0"s},
        {"empty string", [](PeerConnection& s) { return s.sendString(""); }, "0\0\0\0\0"s},
        {"string", [](PeerConnection& s) { return s.sendString("abc"); }, "3\0\0\0\0abc"s},
        {"Ok", [](PeerConnection& s) { return s.sendOk(); }, "Ok\0"s},
        {"probe -1", [](PeerConnection& s) { return s.sendProbeInt(-1); }, "-1\0\0\0"s},
        {"probe 65535", [](PeerConnection& s) { return s.sendProbeInt(65535); }, "65535"s},
        {"raw", [](PeerConnection& s) { return s.sendBytes("Begin"); }, "Begin"s},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.send(*socket)) << c.what;
        EXPECT_EQ(readRaw(far, c.wire.size()), c.wire) << c.what;
    }
    // Each case reads only the bytes it expects, so surplus from the last one would show up only
    // here.
    EXPECT_EQ(far.bytesWaiting(), 0);
}

// 10000 fills all five bytes of the length field, so no NUL stands between the digits and the
// body.
TEST_F(SocketFraming, AStringOfTenThousandBytesCarriesFiveDigits) {
    const std::string text(10000, 'q');
    ASSERT_TRUE(socket->sendString(text));
    EXPECT_EQ(readRaw(far, 5), "10000");
    EXPECT_EQ(readRaw(far, text.size()), text);
}

// 1000 has four digits for a three-byte field; 100000 and 123456 have six for a five-byte one.
TEST_F(SocketFraming, RefusesWhatAFieldCannotCarryAndSendsNothing) {
    EXPECT_FALSE(socket->sendCode(1000));
    EXPECT_FALSE(socket->sendString(std::string(100000, 'x')));
    EXPECT_FALSE(socket->sendProbeInt(123456));
    // A good field follows the refused ones because any bytes they had let out would be read first
    // and spoil the match.
    ASSERT_TRUE(socket->sendCode(3));
    EXPECT_EQ(readRaw(far, 3), "3\0\0"s) << "nothing went out before the good field";
}

// Each case: the bytes the peer sends, where they are split, and what the read gives.
struct ReadCase {
    const char* what;
    std::string wire;
    std::size_t split;  // 0: one piece
    // Gives every kind of result as text, so that codes, strings and probe numbers fit one table.
    std::function<std::string(PeerConnection&)> read;
    std::string result;
};

std::string codeOf(PeerConnection& s) { return std::to_string(s.receiveCode()); }
// The brackets tell an empty string, "[]", from a failed read, "fail".
std::string stringOf(PeerConnection& s) {
    std::string text;
    return s.receiveString(text) ? "[" + text + "]" : "fail";
}
std::string probeOf(PeerConnection& s) {
    const auto v = s.receiveProbeInt();
    return v ? std::to_string(*v) : "fail";
}
std::string okOf(PeerConnection& s) { return s.expectOk() ? "ok" : "fail"; }

// A read must gather the whole field before parsing it. With "12\0\0\0hello world!" cut after one
// byte, parsing early would take a length of 1 instead of 12.
TEST_F(SocketFraming, ReadsEachFieldWholeHoweverItIsSplit) {
    const ReadCase cases[] = {
        {"code", "5\0\0"s, 0, codeOf, "5"},
        {"code split", "12"s + "3", 2, codeOf, "123"},
        {"code split after NUL", "4\0\0"s, 2, codeOf, "4"},
        {"string", "3\0\0\0\0abc"s, 0, stringOf, "[abc]"},
        {"length split in two", "3\0\0\0\0abc"s, 2, stringOf, "[abc]"},
        {"length split before the NUL", "12\0\0\0hello world!"s, 1, stringOf, "[hello world!]"},
        {"body split", "6\0\0\0\0abcdef"s, 7, stringOf, "[abcdef]"},
        {"empty string", "0\0\0\0\0"s, 0, stringOf, "[]"},
        {"five-digit probe", "65535"s, 3, probeOf, "65535"},
        {"negative probe", "-2\0\0\0"s, 1, probeOf, "-2"},
        {"Ok", "Ok\0"s, 0, okOf, "ok"},
        {"Ok split", "Ok\0"s, 1, okOf, "ok"},
        {"Ok without NUL", "Okx"s, 0, okOf, "fail"},
        {"OK upper case", "OK\0"s, 0, okOf, "fail"},
    };
    for (const ReadCase& c : cases) {
        std::string result;
        // Reads on a second thread, so the read can already be waiting while the pieces are sent;
        // result may be looked at only after the join.
        std::thread reader([&] { result = c.read(*socket); });
        if (c.split == 0)
            ASSERT_TRUE(far.sendAll(c.wire));
        else
            test::sendSplit(far, socket->handle(), c.wire, c.split);
        reader.join();
        EXPECT_EQ(result, c.result) << c.what;
    }
}

TEST_F(SocketFraming, StringOfFiveDigitLengthArrivesWhole) {
    const std::string text(10001, 'z');
    std::string got;
    std::thread reader([&] { EXPECT_TRUE(socket->receiveString(got)); });
    // The cut falls inside the digits, "1000" and then "1", so a hasty parse would give 1000 bytes
    // instead of 10001.
    test::sendSplit(far, socket->handle(), "10001" + text, 4);
    reader.join();
    EXPECT_EQ(got, text);
}

TEST_F(SocketFraming, NegativeLengthIsRefused) {
    ASSERT_TRUE(far.sendAll("-1\0\0\0"s));
    // Starts with old content to show that a refused read still empties the caller's string.
    std::string text = "old";
    EXPECT_FALSE(socket->receiveString(text));
    EXPECT_EQ(text, "");
}

TEST_F(SocketFraming, AFieldCutShortByCloseFails) {
    const ReadCase cases[] = {
        {"code", "1"s, 0, codeOf, "-1"},
        {"length", "12"s, 0, stringOf, "fail"},
        {"body", "5\0\0\0\0ab"s, 0, stringOf, "fail"},
        {"probe", "655"s, 0, probeOf, "fail"},
        {"Ok", "Ok"s, 0, okOf, "fail"},
    };
    for (const ReadCase& c : cases) {
        // Closing the far end uses up a connection, so each case makes its own pair rather than
        // the fixture's.
        auto pair = test::makeLoopbackPair();
        PeerConnection s(std::move(pair.near), clock);
        ASSERT_TRUE(pair.far.sendAll(c.wire));
        pair.far.close();
        EXPECT_EQ(c.read(s), c.result) << c.what;
    }
}

TEST_F(SocketFraming, ASilentPeerEndsTheReadAtTheReceiveTimeOut) {
    clock.setSocketScale(0.0001);  // 120000 ms of program time: 12 ms
    socket->setReceiveTimeout(PeerReceiveTimeoutMs);
    // One byte of a three-byte code: the read has begun and must give up waiting for the other
    // two.
    ASSERT_TRUE(far.sendAll("7"));
    EXPECT_EQ(socket->receiveCode(), -1);
    // The time-out is reported in program time, not in the scaled 12 ms.
    EXPECT_EQ(socket->receiveTimeout(), PeerReceiveTimeoutMs);
}

TEST_F(SocketFraming, PeekExactLeavesTheBytesQueued) {
    ASSERT_TRUE(far.sendAll("Begin"));
    char buf[5];
    ASSERT_EQ(socket->peekExact(buf, 5), 5u);
    EXPECT_EQ(std::string(buf, 5), "Begin");
    EXPECT_EQ(socket->bytesWaiting(), 5);
    char all[5];
    EXPECT_EQ(socket->receiveExact(all, 5), 5u);
    // The peek left one copy of the five bytes, and this single read has used it up.
    EXPECT_FALSE(socket->readableNow());
}

TEST_F(SocketFraming, TheSocketHoldsItsRecordUntilItGoes) {
    TransferRef song = TransferRecord::forNapster();
    socket->attachSong(song);
    // One reference is held by the test and one by the connection.
    EXPECT_EQ(song->refCount(), 2);
    EXPECT_EQ(socket->song(), song.get());
    TransferRef other = TransferRecord::forNapster();
    socket->attachSong(other);
    EXPECT_EQ(song->refCount(), 1) << "pointing elsewhere drops the old record";
    socket.reset();
    EXPECT_EQ(other->refCount(), 1);
}

TEST_F(SocketFraming, ClosingTheHandleEndsTheConnectionOnce) {
    socket->closeHandle();
    EXPECT_TRUE(socket->handleClosed());
    char c;
    // Zero from recv means the other side has closed the connection.
    EXPECT_EQ(far.recv(&c, 1), 0);
    EXPECT_FALSE(socket->sendCode(3));
    socket.reset();  // destruction with handleClosed set
}

TEST(ConnectToPeerTest, DottedTextNamesAndBadPorts) {
    platform::TcpSocket listener;
    // Port 0 lets the system pick a free port, which localPort then reports.
    ASSERT_TRUE(listener.bind("127.0.0.1", 0));
    ASSERT_TRUE(listener.listen(4));
    const int port = listener.localPort();
    EXPECT_TRUE(connectToPeer("127.0.0.1", port).valid());
    EXPECT_TRUE(connectToPeer("localhost", port).valid()) << "a name is looked up";
    EXPECT_FALSE(connectToPeer("127.0.0.1", 0).valid());
    // 65536 is one past the largest port; a cut to 16 bits would turn it into 0.
    EXPECT_FALSE(connectToPeer("127.0.0.1", 65536).valid());
    listener.close();
    EXPECT_FALSE(connectToPeer("127.0.0.1", port).valid()) << "refused";
}

}  // namespace
}  // namespace tdv::transfer

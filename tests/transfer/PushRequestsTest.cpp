/*
 * Runs relayed push requests end to end over loopback: a heartbeat record goes into PushRequests,
 * which connects out to the requester and uploads the file. Requester plays the downloading client
 * on its own thread and logs what it sees, while the fixture holds the uploading side. A test
 * builds its Requester first, because the port goes into the record, then calls handlePushRequests
 * and waits for log lines or list events. The uploads run on other threads, so reference counts
 * are read after running() has fallen to zero.
 */
#include "transfer/uploads/PushRequests.h"

#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ProtocolTestKit.h"
#include "UploadTestKit.h"
#include "refservice/Replies.h"
#include "transfer/protocol/OutgoingDialogues.h"

namespace tdv::transfer {
namespace {

using test::EventLog;
using Events = std::vector<std::string>;

// The downloading client that asked the service to relay its request: it listens for
// the uploader's push, introduces itself, answers code 4 with its resume offset and code
// 3, accepts the first offer and reads the data (once `go` is ready, when given).
// Everything it sees goes to the log as "<name>:<what>".
class Requester {
public:
    Requester(platform::Clock& clock, std::string name, std::string offset, std::size_t dataBytes, EventLog& log,
              std::shared_future<void> go = {})
        : clock_(clock), name_(std::move(name)), offset_(std::move(offset)), dataBytes_(dataBytes), log_(log),
          go_(std::move(go)) {
        // Port 0 lets the system pick a free port, which port() then reports for the record. The
        // listener is ready before the constructor returns, so a push cannot come too early. If
        // either call fails, no thread is started and the destructor has none to join.
        if (!listener_.bind("127.0.0.1", 0) || !listener_.listen(1)) return;
        thread_ = std::thread([this] { run(); });
    }
    ~Requester() {
        // Wakes a run() still blocked in accept(), which then gets an invalid socket and returns.
        // Without it the join would not end in the tests where no connection comes.
        listener_.shutdown();
        if (thread_.joinable()) thread_.join();
    }
    std::string port() const { return std::to_string(listener_.localPort()); }
    // Whether a connection came in (without taking it).
    bool wasCalled() { return listener_.readableWithin(0); }
    std::string data() {
        std::lock_guard<std::mutex> g(mutex_);
        return data_;
    }

private:
    void log(const std::string& what) { log_.add(name_ + ":" + what); }
    void run() {
        platform::TcpSocket accepted = listener_.accept();
        if (!accepted.valid()) return;
        test::ScriptedPeer peer(clock_, std::move(accepted));
        // The uploader made the connection and introduces itself first, so this side listens
        // before it gives its own introduction.
        if (!peer.listen() || !peer.introduce(test::TestBanners.current, "2002", "bob")) return log("handshake failed");
        const int code = peer.socket.receiveCode();
        // The file name is read before the size, as declarators in one declaration are evaluated
        // from left to right.
        const std::string file = peer.readString(), size = peer.readString();
        log("code " + std::to_string(code) + " " + file + " " + size);
        if (!peer.socket.sendString(offset_) || !peer.socket.sendCode(3)) return;
        test::DownloaderEnd end(peer.socket.handle());
        for (std::string m = end.nextMessage(); !m.empty(); m = end.nextMessage()) {
            log(m);
            // Other messages, such as "Queued remotely", are logged and the wait goes on; an empty
            // message ends the loop.
            if (m != "Begin") continue;
            end.answer("OK");
            // While the data stays unread, a file larger than the connection buffers cannot be
            // sent to its end, so the upload keeps its slot until the test sets the promise.
            if (go_.valid()) go_.wait();
            // Read before the lock is taken, so data() is not held up by a long transfer. The
            // "closed" line is logged after data_ is set, so a test that has waited for that line
            // sees the bytes.
            const std::string bytes = end.data(dataBytes_);
            std::lock_guard<std::mutex> g(mutex_);
            data_ = bytes;
            break;
        }
        log(end.closedByUploader() ? "closed" : "more");
    }

    platform::Clock& clock_;
    std::string name_, offset_;
    std::size_t dataBytes_;
    EventLog& log_;
    std::shared_future<void> go_;
    platform::TcpSocket listener_;
    std::mutex mutex_;
    std::string data_;
    std::thread thread_;
};

class PushRequestsTest : public ::testing::Test, protected test::UploadSide {
protected:
    // The record the service relays for a requester, as it writes it into the heartbeat.
    static std::string record(const std::string& folder, const std::string& name, const std::string& port,
                              const std::string& size, const std::string& requesterId) {
        return refservice::relayRecord(
            refservice::relayDescription(folder, name, "127.0.0.1", port, size, requesterId));
    }
    bool allThreadsEnded() {
        // The last event or log line can come before the upload's thread has given back its
        // reference, so checks of refCount() and liveCount() wait for this first.
        return test::eventually([&] { return handler->running() == 0; });
    }

    test::ProtocolSide side{clock, "1001", "alice"};
    PushedUpload pushed{clock, side.table};
    std::unique_ptr<PushRequests> handler =
        std::make_unique<PushRequests>(PushRequestCollaborators{side.identity, side.history, list, pushed, sender});
    EventLog log;
};

// The uploader announces the whole size, 5000, with code 4, although the resume offset of 1000
// leaves 4000 bytes to send. That is why the requester is told to read 4000.
TEST_F(PushRequestsTest, ARelayedRequestPushesTheFileFromTheResumeOffset) {
    const std::string bytes = tree.addFile("song.mp3", 5000);
    Requester d(clock, "d", "1000", 4000, log);
    handler->handlePushRequests(1, record(tree.share, "song.mp3", d.port(), "5000", "2002"));
    ASSERT_TRUE(list.ended(0));
    ASSERT_TRUE(log.waitForCount("d:closed", 1));
    EXPECT_EQ(d.data(), bytes.substr(1000));
    EXPECT_EQ(log.lines(), (Events{"d:code 4 song.mp3 5000", "d:Begin", "d:closed"}));
    EXPECT_EQ(list.observer(0).events(),
              (Events{"transferStarted", "status:Connected", "peerName:bob", "status:Sending to", "status:Queued",
                      "status:Sending to", "completed:Completed upload to bob"}));
    const TransferRecord& song = *list.song(0);
    EXPECT_TRUE(song.isUpload);
    EXPECT_EQ(song.kind, KindRelayed);
    EXPECT_EQ(song.initialStatus, "Ready to send");
    ASSERT_TRUE(allThreadsEnded());
    EXPECT_EQ(song.refCount(), 1) << "only the list's reference is left";
    EXPECT_EQ(side.history.lines(), Events{});
}

// A request carrying this client's own id, 1001, is dropped without a trace. A description with
// too few fields goes into the history as it came, with a line end added.
TEST_F(PushRequestsTest, RequestsThatStartNoUpload) {
    tree.addFile("song.mp3", 5000);
    struct Case {
        const char* what;
        std::function<std::string(const std::string& port)> records;
        Events history;
    } cases[] = {
        {"from this client itself", [&](auto& port) { return record(tree.share, "song.mp3", port, "5000", "1001"); },
         {}},
        {"a description without the requester",
         [&](auto& port) { return refservice::relayRecord(tree.share + "?song.mp3?127.0.0.1?" + port + "?5000"); },
         {tree.share + "?song.mp3?127.0.0.1?PORT?5000\r\n"}},
        {"an empty description", [](auto&) { return refservice::relayRecord(""); }, {"\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The history is shared by the cases, so each one compares just the lines added after this
        // count.
        const std::size_t historyBefore = side.history.lines().size();
        Requester d(clock, "d", "0", 5000, log);
        handler->handlePushRequests(1, c.records(d.port()));
        // Read without waiting: a refused request must leave no upload running when the call
        // returns.
        EXPECT_EQ(handler->running(), 0u);
        EXPECT_FALSE(d.wasCalled());
        const Events history = side.history.lines();
        Events added(history.begin() + static_cast<std::ptrdiff_t>(historyBefore), history.end());
        for (auto& line : added) {
            // The port changes from run to run, so it is replaced by the word used in the expected
            // lines.
            const auto at = line.find(d.port());
            if (at != std::string::npos) line.replace(at, d.port().size(), "PORT");
        }
        EXPECT_EQ(added, c.history);
    }
    EXPECT_EQ(list.rowCount(), 0u);
}

TEST_F(PushRequestsTest, TwoRequestsInOneReplyTakeTheOneSlotInTurn) {
    // Larger than the connection buffers: the upload holds its slot until its peer reads.
    const std::size_t size = 32u << 20;
    const std::string bytes = tree.addFile("big.mp3", size);
    std::promise<void> read;
    const std::shared_future<void> go = read.get_future().share();
    Requester a(clock, "a", "0", size, log, go), b(clock, "b", "0", size, log, go);
    handler->handlePushRequests(2, record(tree.share, "big.mp3", a.port(), std::to_string(size), "2002") +
                                       record(tree.share, "big.mp3", b.port(), std::to_string(size), "3003"));
    // One is offered the slot; the other waits for its next try, which comes only when the
    // clock moves on.
    ASSERT_TRUE(log.waitFor([](const Events& lines) {
        bool offered = false, queued = false;
        for (const auto& l : lines) offered |= l.ends_with(":Begin"), queued |= l.ends_with(":Queued remotely");
        return offered && queued;
    }));
    // Either request may win the slot, so the roles are read from the log: "a:Begin" makes served
    // "a" and waited "b".
    const std::string served = log.matching(":Begin")[0].substr(0, 1), waited = served == "a" ? "b" : "a";
    // However long the first one takes, the other keeps waiting, and hears so every 15 tries.
    ASSERT_TRUE(clock.runUntil([&] { return log.matching(waited + ":Queued remotely").size() >= 2; }));
    EXPECT_EQ(log.matching(waited + ":Begin"), Events{}) << "no offer while the other holds the slot";
    read.set_value();
    ASSERT_TRUE(clock.runUntil([&] { return log.matching(":closed").size() == 2; }));
    Events waiterSaw;
    // Leaves out the waiter's code line and cuts the "a:" or "b:" in front, which gives for
    // example Queued remotely, Queued remotely, Begin, closed.
    for (const auto& l : log.lines())
        if (l.starts_with(waited + ":") && !l.starts_with(waited + ":code")) waiterSaw.push_back(l.substr(2));
    ASSERT_GE(waiterSaw.size(), 3u);
    EXPECT_EQ(waiterSaw.front(), "Queued remotely");
    EXPECT_EQ(waiterSaw[waiterSaw.size() - 2], "Begin");
    EXPECT_EQ(waiterSaw.back(), "closed");
    EXPECT_TRUE(a.data() == bytes);
    EXPECT_TRUE(b.data() == bytes);
    ASSERT_TRUE(list.ended(0) && list.ended(1));
    EXPECT_EQ(list.observer(0).last(), "completed:Completed upload to bob");
    EXPECT_EQ(list.observer(1).last(), "completed:Completed upload to bob");
}

// Code 4 goes out with the name and the size 13 as the record gave them, and the requester still
// answers. Then the connection closes without a message, and the list's record gets no closing
// event, so the test waits for the log line and not for list.ended().
TEST_F(PushRequestsTest, APushedFileThatIsNotSharedEndsTheConnectionWithoutAnEvent) {
    Requester d(clock, "d", "0", 13, log);
    handler->handlePushRequests(1, record(tree.share + "\\..\\outside", "secret.mp3", d.port(), "13", "2002"));
    ASSERT_TRUE(log.waitForCount("d:closed", 1));
    EXPECT_EQ(log.lines(), (Events{"d:code 4 secret.mp3 13", "d:closed"})) << "no offer, no data";
    ASSERT_TRUE(allThreadsEnded());
    ASSERT_EQ(list.rowCount(), 1u);
    EXPECT_EQ(list.observer(0).events(), (Events{"transferStarted", "status:Connected"}));
    EXPECT_EQ(list.song(0)->refCount(), 1) << "the push thread gave its reference back";
}

TEST_F(PushRequestsTest, ARequesterThatCannotBeReachedEndsWithConnectFailed) {
    // Holding the port bound keeps another program from taking it, while a connection to it is
    // refused because nothing listens.
    platform::TcpSocket closed;
    ASSERT_TRUE(closed.bind("127.0.0.1", 0));  // bound, never listening
    tree.addFile("song.mp3", 5000);
    handler->handlePushRequests(1, record(tree.share, "song.mp3", std::to_string(closed.localPort()), "5000", "2002"));
    ASSERT_TRUE(list.ended(0));
    EXPECT_EQ(list.observer(0).events(), (Events{"transferStarted", "connectFailed"}));
}

TEST_F(PushRequestsTest, WithoutTheMainWindowNothingIsPushed) {
    tree.addFile("song.mp3", 5000);
    list.windowExists = false;
    // Without a window there is no list row to look at, so the count of live records shows that
    // none made for the request is left over.
    const std::int64_t before = TransferRecord::liveCount();
    Requester d(clock, "d", "0", 5000, log);
    handler->handlePushRequests(1, record(tree.share, "song.mp3", d.port(), "5000", "2002"));
    ASSERT_TRUE(allThreadsEnded());
    EXPECT_FALSE(d.wasCalled());
    EXPECT_EQ(TransferRecord::liveCount(), before);
}

}  // namespace
}  // namespace tdv::transfer

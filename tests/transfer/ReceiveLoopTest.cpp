/*
 * Drives ReceiveLoop over real loopback sockets and checks the file on disk, the observer's
 * events, the slots, the shares and the list of unfinished downloads. A Transfer runs receiveFile
 * on one thread and, where a test gives a script, the sending peer on another. The loop's sleeps
 * follow a ManualClock, so a transfer moves on while admitted() or finish() lets that clock run.
 * Several tests wait until the bytes sent have been taken before they disturb a transfer, which
 * makes the size left on disk exact.
 */
#include "transfer/downloads/ReceiveLoop.h"

#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <thread>

#include "DownloadTestKit.h"
#include "FakeSettings.h"
#include "Loopback.h"
#include "support/Eventually.h"
#include "support/ManualClock.h"
#include "transfer/downloads/UnfinishedDownloads.h"
#include "transfer/slots/DownloadSlots.h"
#include "transfer/protocol/PeerConnection.h"

namespace tdv::transfer {
namespace {

namespace fs = std::filesystem;
using test::patternBytes;

// The sending peer's side of the data phase, driven through the far end.
struct Sender {
    platform::TcpSocket& far;

    // The receiver's two-byte answer to the offer.
    std::string answer() { return test::readRaw(far, 2); }
    void send(const std::string& bytes) { far.sendAll(bytes); }
    // Older protocol: each block of 2048 followed by "O" (or "C" after the block given),
    // and the receiver's byte read back. The receiver's bytes, in order.
    std::string sendBlocksWithControl(const std::string& bytes, std::size_t cancelAfterBlock = SIZE_MAX) {
        // Blocks are counted from 0. Data of 5 * 2048 + 100 bytes makes six blocks, the last of
        // 100 bytes, and gives "OOOOOO" when the receiver agrees each time. After a "C" no answer
        // is read; an answer other than "O" is kept in the result and ends the sending.
        std::string answers;
        for (std::size_t at = 0, block = 0; at < bytes.size(); at += 2048, ++block) {
            const bool cancel = block == cancelAfterBlock;
            if (!far.sendAll(bytes.substr(at, 2048)) || !far.sendAll(cancel ? "C" : "O")) break;
            if (cancel) break;
            const std::string answer = test::readRaw(far, 1);
            answers += answer;
            if (answer != "O") break;
        }
        return answers;
    }
    // Until the receiver has taken every byte sent so far.
    bool drainedInto(platform::TcpSocket& near) {
        return test::eventually([&] {
            int unsent = 0;
            // SIOCOUTQ counts the bytes sent but not yet acknowledged, bytesWaiting() those the
            // receiver has not read. The order matters: once the first is zero nothing is on its
            // way, so a zero for the second means that all was read. Asked the other way round,
            // bytes could arrive between the two checks.
            return ::ioctl(far.fd(), SIOCOUTQ, &unsent) == 0 && unsent == 0 && near.bytesWaiting() == 0;
        });
    }
    void close() { far.shutdown(); }
};

class ReceiveLoopTest : public ::testing::Test {
protected:
    const std::int64_t liveBefore = TransferRecord::liveCount();  // records of other tests may live on
    void SetUp() override {
        clock.setSocketScale(0.01);  // the 120 s receive time-out: 1.2 s of real time
        fs::create_directories(folder);
        loop.useDownloadSlots(slots);
        loop.useUnfinishedDownloads(unfinished);
    }
    // Transfers are locals of the test body, so their threads are joined and their references
    // dropped before this runs.
    void TearDown() override { EXPECT_EQ(TransferRecord::liveCount(), liveBefore) << "every reference is given back"; }

    std::string target(const std::string& name = "song.mp3") const { return folder + "/" + name; }

    // One download into the folder: its record, the loop's connection and the peer's end.
    struct Transfer {
        Transfer(ReceiveLoopTest& t, std::int64_t total, std::int64_t offset, bool current = true,
                 bool napster = false, std::string name = "song.mp3")
            : test(t), total(total), offset(offset), napster(napster), name(std::move(name)) {
            auto pair = test::makeLoopbackPair();
            far = std::move(pair.far);
            far.setNoDelay();  // as a peer's own connection: each control byte goes at once
            // Needs this->name: the parameter of the same name was moved from in the initializer
            // list.
            song = TransferRecord::fromTicketEntry(KindDirect, test::entryText(this->name).c_str());
            song->localDir = t.folder;
            song->addObserver(&observer);
            socket = std::make_unique<PeerConnection>(std::move(pair.near), t.clock);
            socket->attachSong(song);
            socket->peerIsCurrent = current;
            socket->peerName = "bob";
            socket->peerUserId = "2002";
        }
        // Covers a test that returns early on a failed ASSERT, as destroying a std::thread that is
        // still joinable ends the program.
        ~Transfer() { finish(); }

        void start() {
            receiving = std::thread([this] {
                receiver->receiveFile(*socket, name, total, offset, napster);
                received = true;
            });
        }
        // The sender's offer goes before the loop starts, so admission never waits for it;
        // then the script runs.
        void offerThen(std::function<void(Sender&)> script) {
            EXPECT_TRUE(far.sendAll("Begin"));
            peer(std::move(script));
        }
        void peer(std::function<void(Sender&)> script) {
            sending = std::thread([this, script = std::move(script)] {
                Sender s{far};
                script(s);
                sent = true;
            });
        }
        // Lets the admission wait's sleeps pass until the loop receives data.
        bool admitted() {
            // Also true when receiveFile has returned without receiving data, so a refused
            // download does not sit out the whole wait. The result alone does not prove that a
            // slot was given.
            return test.clock.runUntil([&] { return observer.has("status:Getting from") || received.load(); });
        }
        // Lets the loop's sleeps pass until both sides are done; the connection goes.
        void finish() {
            // Calling finish() again does no harm: the threads are no longer joinable and the
            // socket is already empty. After it near() must not be used, as the connection is
            // gone, while far remains for checks on what the receiver sent.
            if (receiving.joinable()) {
                // With no script given, sending is not joinable, and the receiver's return is
                // enough.
                const auto done = [&] { return received.load() && (sent.load() || !sending.joinable()); };
                if (!test.clock.runUntil(done)) {
                    ADD_FAILURE() << "the transfer did not end";
                    // Shutting both ends wakes threads blocked on the sockets, so the joins below
                    // can end and the test reports a failure instead of hanging.
                    far.shutdown();
                    near().shutdown();
                    test.clock.runUntil(done);
                }
                receiving.join();
                socket.reset();
            }
            if (sending.joinable()) {
                far.shutdown();
                sending.join();
            }
            socket.reset();
        }
        platform::TcpSocket& near() { return socket->handle(); }

        ReceiveLoopTest& test;
        // The fixture's loop, unless a test sets another one before start(), as the resume after a
        // restart does.
        ReceiveLoop* receiver = &test.loop;
        std::int64_t total, offset;
        bool napster;
        std::string name;
        test::RecordingObserver observer;
        TransferRef song;
        std::unique_ptr<PeerConnection> socket;
        platform::TcpSocket far;
        std::thread receiving, sending;
        std::atomic<bool> received{false}, sent{false};
    };

    // Members are built from top to bottom, so the clock comes before the slots and the loop that
    // take it, and root before the paths made from it.
    test::ManualClock clock;
    test::FakeSettings slotSettings{3};
    DownloadSlots slots{clock, slotSettings};
    test::CallLog log;
    test::FakeLibrary library{log};
    ReceiveLoop loop{clock, library};
    test::TempDir root;
    const std::string folder = root.file("downloads");
    UnfinishedDownloads unfinished{root.file(UnfinishedDownloadsFileName)};
    // The one listing of song.mp3 from bob, with its bytes so far and what its ticket
    // entry said, to ask bob for the rest later.
    std::vector<UnfinishedDownload> listedSong(std::uint64_t total, std::uint64_t soFar) const {
        return {{"song.mp3", folder, "bob", total, soFar,
                 PeerOfDownload{KindDirect, "music", "127.0.0.1", "6699", "x", "2002", "44100", "128"}}};
    }
};

TEST_F(ReceiveLoopTest, ACurrentPeersFileArrivesWholeAndJoinsTheShares) {
    const std::string data = patternBytes(3 * 1024 * 1024 + 777);  // several buffers and a part
    Transfer t(*this, static_cast<std::int64_t>(data.size()), 0);
    std::atomic<bool> doneBeforeClose{false};
    t.offerThen([&](Sender& s) {
        EXPECT_EQ(s.answer(), "OK");
        s.send(data);
        // The loop ends on the byte count, not on the close.
        doneBeforeClose = test::eventually([&] { return t.received.load(); });
    });
    t.start();
    t.finish();
    EXPECT_TRUE(doneBeforeClose);
    EXPECT_TRUE(test::fileText(target()) == data);
    EXPECT_EQ(t.observer.terminalCount(), 1);
    const auto events = t.observer.events();
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events[0], "peerName:bob");
    EXPECT_EQ(events[1], "fileName:song.mp3");
    EXPECT_EQ(events[2], "status:Queued");
    EXPECT_EQ(events.back(), "completed:Completed download from bob");
    EXPECT_EQ(log.calls(), std::vector<std::string>{"share:song.mp3|" + folder});
    EXPECT_FALSE(loop.inProgress().contains(target()));
    EXPECT_EQ(slots.activeCount(), 0u);
    EXPECT_TRUE(unfinished.list().empty()) << "a whole file is no longer listed";
}

TEST_F(ReceiveLoopTest, APeerClosingRightAfterTheLastByteCompletes) {
    const std::string data = patternBytes(70000);
    Transfer t(*this, static_cast<std::int64_t>(data.size()), 0);
    t.offerThen([&](Sender& s) {
        EXPECT_EQ(s.answer(), "OK");
        s.send(data);
        // The close may reach the receiver along with the last bytes. Having all 70000 must count
        // for more than the lost connection.
        s.close();
    });
    t.start();
    t.finish();
    EXPECT_EQ(t.observer.last(), "completed:Completed download from bob");
    EXPECT_EQ(t.observer.terminalCount(), 1);
    EXPECT_TRUE(test::fileText(target()) == data);
}

TEST_F(ReceiveLoopTest, AnOlderPeerGetsControlBytesAfterEveryBlock) {
    const std::string data = patternBytes(5 * 2048 + 100);
    Transfer t(*this, static_cast<std::int64_t>(data.size()), 0, false);
    std::string answers;
    t.offerThen([&](Sender& s) {
        EXPECT_EQ(s.answer(), "OK");
        answers = s.sendBlocksWithControl(data);
    });
    t.start();
    t.finish();
    // 10340 bytes make five full blocks and one of 100, so there are six answers: the short last
    // block is acknowledged too.
    EXPECT_EQ(answers, "OOOOOO");
    EXPECT_TRUE(test::fileText(target()) == data);
    EXPECT_EQ(t.observer.last(), "completed:Completed download from bob");
}

TEST_F(ReceiveLoopTest, AnOlderPeersCancelOnTheLastBlockEndsItOnceAsInterrupted) {
    const std::string data = patternBytes(3 * 2048);
    Transfer t(*this, static_cast<std::int64_t>(data.size()), 0, false);
    t.offerThen([&](Sender& s) {
        EXPECT_EQ(s.answer(), "OK");
        // Block 2 is the third and last one. All 6144 bytes have arrived when its "C" is read, and
        // the cancel still wins over the full byte count.
        s.sendBlocksWithControl(data, 2);
    });
    t.start();
    t.finish();
    EXPECT_EQ(t.observer.terminalCount(), 1);
    EXPECT_EQ(t.observer.last(), "interrupted:bob cancelled download");
    EXPECT_FALSE(t.observer.has("completed:Completed download from bob"));
    EXPECT_TRUE(log.calls().empty()) << "an interrupted download is not shared";
    EXPECT_TRUE(test::fileText(target()) == data) << "the blocks that arrived are kept";
}

// Offset and total are both 5000, so there is nothing left to send. The offer is still answered
// with "OK"; then the download completes without any data and the file joins the shares.
TEST_F(ReceiveLoopTest, AResumeAtTheFullSizeCompletesRightAfterAdmission) {
    const std::string data = patternBytes(5000);
    test::writeText(target(), data);
    Transfer t(*this, 5000, 5000);
    t.offerThen([&](Sender& s) { EXPECT_EQ(s.answer(), "OK"); });
    t.start();
    t.finish();
    EXPECT_EQ(t.observer.last(), "completed:Completed download from bob");
    EXPECT_TRUE(test::fileText(target()) == data);
    EXPECT_EQ(log.calls(), std::vector<std::string>{"share:song.mp3|" + folder});
}

TEST_F(ReceiveLoopTest, AResumeContinuesAfterTheBytesOnDisk) {
    const std::string data = patternBytes(90000);
    test::writeText(target(), data.substr(0, 40000));
    Transfer t(*this, 90000, 40000);
    t.offerThen([&](Sender& s) {
        EXPECT_EQ(s.answer(), "OK");
        // The peer sends the 50000 bytes from 40000 on. Comparing the whole file shows that they
        // went after the old bytes and not over them.
        s.send(data.substr(40000));
    });
    t.start();
    t.finish();
    EXPECT_EQ(t.observer.last(), "completed:Completed download from bob");
    EXPECT_TRUE(test::fileText(target()) == data);
}

// A resume needs a file of exactly offset bytes, and an offset no larger than the total. With
// offset 400, sizes of 300 and 500 break the first rule on either side, and so does a missing
// file. With 1200 on disk the size matches its offset, but the offset goes past the total of 1000.
struct WrongResume {
    const char* name;
    std::int64_t onDisk;  // -1: no file
    std::int64_t total, offset;
};

class WrongResumeTest : public ReceiveLoopTest, public ::testing::WithParamInterface<WrongResume> {};

TEST_P(WrongResumeTest, FailsWithAFileErrorWithoutTouchingTheFile) {
    const WrongResume& c = GetParam();
    // The -1 for a missing file must not reach the cast, which would turn it into a huge size.
    const std::string data = patternBytes(c.onDisk < 0 ? 0 : static_cast<std::size_t>(c.onDisk));
    if (c.onDisk >= 0) test::writeText(target(), data);
    Transfer t(*this, c.total, c.offset);
    ASSERT_TRUE(t.far.sendAll("Begin"));
    t.start();
    t.finish();
    EXPECT_EQ(t.observer.last(), "fileError:" + target());
    EXPECT_EQ(t.observer.terminalCount(), 1);
    EXPECT_EQ(fs::exists(target()), c.onDisk >= 0);
    if (c.onDisk >= 0) {
        EXPECT_TRUE(test::fileText(target()) == data);
    }
    // An "OK" would still be waiting here, as no script reads from far and finish() leaves it open
    // when there is none.
    EXPECT_EQ(t.far.bytesWaiting(), 0) << "the offer was never answered";
    EXPECT_FALSE(loop.inProgress().contains(target()));
    EXPECT_TRUE(unfinished.list().empty()) << "a file that is not the partial one is not hidden";
}

INSTANTIATE_TEST_SUITE_P(Cases, WrongResumeTest,
                         ::testing::Values(WrongResume{"Shorter", 300, 1000, 400}, WrongResume{"Longer", 500, 1000, 400},
                                           WrongResume{"Missing", -1, 1000, 400},
                                           WrongResume{"OffsetBeyondTheSize", 1200, 1000, 1200}),
                         [](const ::testing::TestParamInfo<WrongResume>& info) { return std::string(info.param.name); });

TEST_F(ReceiveLoopTest, TheSameFileTwiceCancelsTheSecondAndLeavesTheFirstsFileAlone) {
    const std::string data = patternBytes(3 * 1024 * 1024);
    const std::size_t firstPart = 1536 * 1024;
    // Holds the first sender back after 1.5 MiB, so the first download is still running while the
    // second one tries. Declared before the transfer, so it outlives the thread that reads it.
    std::atomic<bool> goOn{false};
    Transfer first(*this, static_cast<std::int64_t>(data.size()), 0);
    first.offerThen([&](Sender& s) {
        EXPECT_EQ(s.answer(), "OK");
        s.send(data.substr(0, firstPart));
        test::eventually([&] { return goOn.load(); });
        s.send(data.substr(firstPart));
    });
    first.start();
    ASSERT_TRUE(first.admitted());
    // Waits for data on the disk and not just in the loop's buffer, so that a file emptied by the
    // second download would show as a smaller size.
    ASSERT_TRUE(test::eventually([&] { return fs::exists(target()) && fs::file_size(target()) >= 1024 * 1024; }));
    const auto sizeBefore = fs::file_size(target());

    Transfer second(*this, static_cast<std::int64_t>(data.size()), 0);
    ASSERT_TRUE(second.far.sendAll("Begin"));
    second.start();
    second.finish();
    // There is no "status:Queued" among them: the second download is turned away before it is
    // reported as waiting for a slot.
    EXPECT_EQ(second.observer.events(),
              (std::vector<std::string>{"peerName:bob", "fileName:song.mp3", "cancelled"}));
    EXPECT_EQ(fs::file_size(target()), sizeBefore) << "not truncated";

    goOn = true;
    first.finish();
    EXPECT_EQ(first.observer.last(), "completed:Completed download from bob");
    EXPECT_TRUE(test::fileText(target()) == data);
}

// Both transfers are started before either is finished, so the two targets can be in progress
// together. If names were compared without regard to case, the second could be cancelled as a
// duplicate.
TEST_F(ReceiveLoopTest, TwoFilesWhoseNamesDifferInCaseAreTwoDownloads) {
    Transfer lower(*this, 1000, 0, true, false, "song.mp3");
    Transfer upper(*this, 1000, 0, true, false, "Song.mp3");
    for (Transfer* t : {&lower, &upper}) {
        t->offerThen([](Sender& s) {
            EXPECT_EQ(s.answer(), "OK");
            s.send(patternBytes(1000));
        });
        t->start();
    }
    lower.finish();
    upper.finish();
    EXPECT_EQ(lower.observer.last(), "completed:Completed download from bob");
    EXPECT_EQ(upper.observer.last(), "completed:Completed download from bob");
}

TEST_F(ReceiveLoopTest, APeerThatClosesEarlyInterruptsAndTheBytesStay) {
    const std::string data = patternBytes(100000);
    Transfer t(*this, static_cast<std::int64_t>(data.size()), 0);
    t.offerThen([&](Sender& s) {
        EXPECT_EQ(s.answer(), "OK");
        s.send(data.substr(0, 30001));
        s.close();
    });
    t.start();
    t.finish();
    EXPECT_EQ(t.observer.last(), "interrupted:Lost connection while downloading from bob");
    EXPECT_EQ(t.observer.terminalCount(), 1);
    EXPECT_TRUE(test::fileText(target()) == data.substr(0, 30001)) << "ready for a resume";
    EXPECT_TRUE(log.calls().empty());
    // The count listed must equal the size on disk, 30001 of 100000, because a resume is refused
    // when its offset and the file's size differ.
    EXPECT_EQ(unfinished.list(), listedSong(100000, 30001));
}

TEST_F(ReceiveLoopTest, ACancelDuringTheDataPhaseKeepsTheBytesReceived) {
    const std::string data = patternBytes(2 * 1024 * 1024);
    const std::size_t part = 300 * 1024 + 5;
    Transfer t(*this, static_cast<std::int64_t>(data.size()), 0);
    std::atomic<bool> drained{false};
    t.offerThen([&](Sender& s) {
        EXPECT_EQ(s.answer(), "OK");
        s.send(data.substr(0, part));
        drained = s.drainedInto(t.near());
    });
    t.start();
    ASSERT_TRUE(t.admitted());
    // A cancel before the receiver had taken every byte would make the size on disk a matter of
    // timing. After the drain it must be exactly 307205 bytes.
    ASSERT_TRUE(test::eventually([&] { return drained.load(); }));
    t.song->cancel();  // as the window's Cancel Download does
    t.finish();
    EXPECT_EQ(t.observer.terminalCount(), 1);
    EXPECT_EQ(t.observer.last(), "cancelled");
    EXPECT_TRUE(test::fileText(target()) == data.substr(0, part));
    EXPECT_FALSE(loop.inProgress().contains(target()));
    EXPECT_EQ(unfinished.list(), listedSong(data.size(), part));
}

TEST_F(ReceiveLoopTest, TheEndOfTheProgramKeepsEveryByteAndAResumeMakesTheFileWhole) {
    const std::string data = patternBytes(2 * 1024 * 1024);
    const std::size_t part = 175 * 1024 + 3;  // far less than the write-behind buffer holds
    {
        Transfer t(*this, static_cast<std::int64_t>(data.size()), 0);
        std::atomic<bool> drained{false};
        t.offerThen([&](Sender& s) {
            EXPECT_EQ(s.answer(), "OK");
            s.send(data.substr(0, part));
            drained = s.drainedInto(t.near());
        });
        t.start();
        ASSERT_TRUE(t.admitted());
        ASSERT_TRUE(test::eventually([&] { return drained.load(); }));
        // The 179203 bytes taken so far may still sit in the write-behind buffer. Ending the
        // downloads has to bring them to the file and into the unfinished list, and give the slot
        // back, without a closing event for the observer.
        EXPECT_TRUE(loop.endAllDownloads());
        // The loop has let go of the download; its thread returns from the loop a moment later.
        EXPECT_TRUE(test::eventually([&] { return t.received.load(); }));
        EXPECT_TRUE(test::fileText(target()) == data.substr(0, part));
        EXPECT_EQ(unfinished.list(), listedSong(data.size(), part));
        EXPECT_EQ(t.observer.terminalCount(), 0) << "no window is told at the end";
        EXPECT_EQ(slots.activeCount(), 0u);
        t.finish();
    }
    {
        // A download that would start now leaves the file alone.
        Transfer late(*this, static_cast<std::int64_t>(data.size()), 0);
        ASSERT_TRUE(late.far.sendAll("Begin"));
        late.start();
        late.finish();
        // A download from offset 0 would start the file afresh, so the unchanged size shows that
        // the ended loop turned this one away.
        EXPECT_EQ(fs::file_size(target()), part);
    }
    // The next start: a second ticket resumes from the bytes on disk.
    UnfinishedDownloads afterRestart(root.file(UnfinishedDownloadsFileName));
    EXPECT_EQ(afterRestart.list(), listedSong(data.size(), part));
    // Stands for the loop of the restarted program, as the old one takes no more downloads after
    // endAllDownloads(). Its unfinished list was read back from the same file on disk.
    ReceiveLoop next(clock, library);
    next.useDownloadSlots(slots);
    next.useUnfinishedDownloads(afterRestart);
    Transfer resume(*this, static_cast<std::int64_t>(data.size()), static_cast<std::int64_t>(part));
    resume.receiver = &next;
    resume.offerThen([&](Sender& s) {
        EXPECT_EQ(s.answer(), "OK");
        s.send(data.substr(part));
    });
    resume.start();
    resume.finish();
    EXPECT_EQ(resume.observer.last(), "completed:Completed download from bob");
    EXPECT_TRUE(test::fileText(target()) == data);
    EXPECT_TRUE(afterRestart.list().empty());
}

TEST_F(ReceiveLoopTest, ASilentPeerTimesOutAndTheBytesStay) {
    Transfer t(*this, 10000, 0);
    std::atomic<bool> drained{false};
    t.offerThen([&](Sender& s) {
        EXPECT_EQ(s.answer(), "OK");
        s.send(patternBytes(100));
        drained = s.drainedInto(t.near());
    });
    t.start();
    ASSERT_TRUE(t.admitted());
    ASSERT_TRUE(test::eventually([&] { return drained.load(); }));
    // Lets the whole receive time-out pass. The 100 bytes were drained first, so the loop is
    // waiting for more when its time runs out.
    clock.advance(PeerReceiveTimeoutMs);
    t.finish();
    EXPECT_EQ(t.observer.last(), "interrupted:Lost connection while downloading from bob");
    EXPECT_EQ(fs::file_size(target()), 100u);
}

// The limit applies to the rounded percentage: 9449 of 10000 is 94.49, rounds to 94 and is
// interrupted, while 9450 is 94.5, rounds to 95 and completes.
struct NapsterCase {
    const char* name;
    std::size_t sent;  // of 10000 before the peer drops the connection
    bool completes;
};

class NapsterModeTest : public ReceiveLoopTest, public ::testing::WithParamInterface<NapsterCase> {};

TEST_P(NapsterModeTest, ADroppedConnectionCountsAsCompleteFrom95Percent) {
    slotSettings.setSimulX(0);  // a Napster download takes its slot even when none is free
    const std::string data = patternBytes(10000);
    Transfer t(*this, 10000, 0, true, true);
    // Uses peer() and not offerThen(), as in this mode the sender starts with the data: it sends
    // no "Begin" and reads no "OK".
    t.peer([&](Sender& s) {
        s.send(data.substr(0, GetParam().sent));
        s.close();
    });
    t.start();
    t.finish();
    EXPECT_EQ(t.observer.terminalCount(), 1);
    // The "bob" set on the socket is not used in this mode; the events and the unfinished entry
    // say Visitor.
    EXPECT_EQ(t.observer.events()[0], "peerName:Visitor");
    EXPECT_TRUE(t.observer.has("status:Getting from"));
    EXPECT_EQ(t.observer.last(), GetParam().completes ? "completed:Completed download from Visitor"
                                                      : "interrupted:Lost connection while downloading from Visitor");
    EXPECT_EQ(log.calls().size(), GetParam().completes ? 1u : 0u);
    // A download that counts as complete still holds just what arrived: with 9600 sent, the file
    // is 400 bytes short of its total.
    EXPECT_TRUE(test::fileText(target()) == data.substr(0, GetParam().sent));
    if (!GetParam().completes) {
        EXPECT_EQ(unfinished.list(), (std::vector<UnfinishedDownload>{{"song.mp3", folder, "Visitor", 10000,
                                                                       GetParam().sent, std::nullopt}}))
            << "a Napster user is found again by a search, not at a kept address";
    }
}

INSTANTIATE_TEST_SUITE_P(Percent, NapsterModeTest,
                         ::testing::Values(NapsterCase{"At94", 9400, false}, NapsterCase{"At96", 9600, true},
                                           NapsterCase{"JustBelowHalfWayTo95", 9449, false},
                                           NapsterCase{"HalfWayTo95RoundsUp", 9450, true}),
                         [](const ::testing::TestParamInfo<NapsterCase>& info) { return std::string(info.param.name); });

// Halves go up, so 94.5 gives 95, while 33.3 goes down to 33. The last pair is too large for 32
// bits, and times 100 it makes 5 * 10^14, which still fits in 64.
TEST(RoundedPercentTest, IsTheNearestWholeNumberOfTheExactQuotient) {
    EXPECT_EQ(roundedPercent(9449, 10000), 94);
    EXPECT_EQ(roundedPercent(9450, 10000), 95);
    EXPECT_EQ(roundedPercent(1, 3), 33);
    EXPECT_EQ(roundedPercent(2, 3), 67);
    EXPECT_EQ(roundedPercent(5'000'000'000'000LL, 5'000'000'000'000LL), 100);
}

// Appends past a limit fail as on a full disk: RLIMIT_FSIZE, with its signal ignored.
class FileSizeLimit {
public:
    // The limit holds for the whole process, so it reaches the receiving thread and has to be
    // lifted again before other tests write files. Just the soft limit is lowered; with the hard
    // one unchanged, the destructor can raise it back without special rights.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process; when it is ignored, the write fails with EFBIG like
        // any other write error. This comes before the limit is set, so the signal cannot strike
        // in between.
        old_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_);
    }

private:
    rlimit saved_{};
    void (*old_)(int) = nullptr;
};

TEST_F(ReceiveLoopTest, AFullDiskEndsWithAFileErrorAndKeepsWhatWasWritten) {
    const std::string data = patternBytes(3 * 1024 * 1024);
    const std::size_t room = 1536 * 1024;
    Transfer t(*this, static_cast<std::int64_t>(data.size()), 0);
    {
        FileSizeLimit limit(room);
        t.offerThen([&](Sender& s) {
            EXPECT_EQ(s.answer(), "OK");
            s.send(data);
        });
        t.start();
        t.finish();
    }
    EXPECT_EQ(t.observer.last(), "fileError:" + target());
    EXPECT_EQ(t.observer.terminalCount(), 1);
    // Exactly 1.5 MiB: the part of the data that fitted under the limit is kept, and the
    // unfinished entry below gives the same count.
    EXPECT_TRUE(test::fileText(target()) == data.substr(0, room));
    EXPECT_FALSE(loop.inProgress().contains(target()));
    EXPECT_EQ(slots.activeCount(), 0u);
    EXPECT_EQ(unfinished.list(), listedSong(data.size(), room));
}

TEST_F(ReceiveLoopTest, ATargetThatVanishesIsNotWrittenAgain) {
    const std::string data = patternBytes(3 * 1024 * 1024);
    std::atomic<bool> goOn{false};
    Transfer t(*this, static_cast<std::int64_t>(data.size()), 0);
    t.offerThen([&](Sender& s) {
        EXPECT_EQ(s.answer(), "OK");
        s.send(data.substr(0, 1536 * 1024));
        test::eventually([&] { return goOn.load(); });
        s.send(data.substr(1536 * 1024));
    });
    t.start();
    ASSERT_TRUE(t.admitted());
    ASSERT_TRUE(test::eventually([&] { return fs::exists(target()) && fs::file_size(target()) >= 1024 * 1024; }));
    // Linux lets a file be removed while a program has it open, so the loop learns of it later,
    // when the rest of the data comes. It must then fail and not create a new file that begins in
    // the middle.
    fs::remove(target());
    goOn = true;
    t.finish();
    EXPECT_EQ(t.observer.last(), "fileError:" + target());
    EXPECT_FALSE(fs::exists(target())) << "no file made of the download's tail";
}

// The download folder lies directly in root, so this name would lead to escape.mp3 in root itself.
// The error gives the path as it was joined, with the ".." still in it.
TEST_F(ReceiveLoopTest, ANameThatLeavesTheFolderIsRefused) {
    Transfer t(*this, 1000, 0, true, false, "../escape.mp3");
    ASSERT_TRUE(t.far.sendAll("Begin"));
    t.start();
    t.finish();
    EXPECT_EQ(t.observer.last(), "fileError:" + folder + "/../escape.mp3");
    EXPECT_FALSE(fs::exists(root.file("escape.mp3")));
}

}  // namespace
}  // namespace tdv::transfer

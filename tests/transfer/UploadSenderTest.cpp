/*
 * Drives UploadSender against a scripted peer at the other end of a loopback connection. A typical
 * test puts a file in the share, starts an upload, lets the peer read up to the offer, answer it
 * and take the data, then joins the run and looks at the list's row, its events and the slots.
 * Other cases cover path checks, files that change and connections that end early. The run is
 * joined before references and slots are counted, since the sender may still be letting go of
 * them.
 */
#include "transfer/uploads/UploadSender.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "UploadTestKit.h"
#include "transfer/uploads/UploadDataPhase.h"

namespace tdv::transfer {
namespace {

namespace fs = std::filesystem;
using test::DownloaderEnd;
using test::SendRun;
using Events = std::vector<std::string>;

// One upload of the sender under test to a scripted downloading peer.
struct Upload {
    // The members are initialised in the order of their declaration: the pair has to exist before
    // the peer uses its far end and the run takes over its near end.
    Upload(UploadSender& sender, platform::Clock& clock, const std::string& path, std::int64_t size,
           std::int64_t offset, bool current = true)
        : pair(test::makeLoopbackPair()), peer(pair.far),
          run(sender, clock, std::move(pair.near), path, size, offset, current) {}
    // A test that failed half-way may leave the sender waiting on the peer: it ends then.
    ~Upload() {
        // Closing comes before the join: a sender still waiting on the peer gets an error and
        // returns, where a join alone could wait without end.
        pair.far.close();
        run.join();
    }
    test::LoopbackPair pair;
    DownloaderEnd peer;
    SendRun run;
};

class UploadSenderTest : public ::testing::Test, protected test::UploadSide {
protected:
    // The Upload's destructor ends the run, so a test that leaves early through a failed ASSERT
    // does not leave a sender behind.
    std::unique_ptr<Upload> upload(const std::string& path, std::int64_t size, std::int64_t offset = 0,
                                   bool current = true) {
        return std::make_unique<Upload>(sender, clock, path, size, offset, current);
    }
    // A file of `size` zero bytes that takes no room on the disk.
    std::string addSparseFile(const std::string& name, std::uintmax_t size) {
        const std::string path = tree.share + "/" + name;
        test::ShareTree::write(path, "");
        // Growing an empty file this way adds zeros without writing them, so the expected data is
        // known without keeping a copy.
        fs::resize_file(path, size);
        return tree.peerPath(name);
    }
    // Whether this process holds the file open on any descriptor.
    static bool heldOpen(const std::string& path) {
        // On Linux this folder has one link for each open descriptor, pointing at the opened file.
        // The path asked about must therefore be absolute and free of links itself to match.
        for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
            // A descriptor can be closed between the listing and the read, as the iterator's own
            // will be. The error code keeps that from throwing.
            std::error_code ec;
            if (fs::read_symlink(fd.path(), ec) == path) return true;
        }
        return false;
    }
    // An upload of a file far larger than the connection's buffers, admitted, and the
    // first 100000 bytes read by the peer.
    std::unique_ptr<Upload> bigUploadUnderWay() {
        // 64 MiB, of which the peer reads 100000 bytes; the sender is then still in the middle of
        // the file when the test goes on.
        const std::uintmax_t size = BigFileBytes;
        auto u = upload(addSparseFile("big.mp3", size), static_cast<std::int64_t>(size));
        // Messages before the offer do not matter here, but they must be read so that the answer
        // and the data follow in step.
        u->peer.untilOffer();
        EXPECT_TRUE(u->peer.answer("OK"));
        EXPECT_EQ(u->peer.data(100000), std::string(100000, '\0'));
        return u;
    }
    static constexpr std::uintmax_t BigFileBytes = 64u << 20;
};

const std::string Completed = "completed:Completed upload to bob";
const std::string Lost = "interrupted:Lost connection while uploading to bob";

TEST_F(UploadSenderTest, AnIncomingRequestIsListedAdmittedAndSentWhole) {
    const std::string bytes = tree.addFile("song.mp3", 5000);
    auto u = upload(tree.peerPath("song.mp3"), 5000);
    EXPECT_EQ(u->peer.untilOffer(), Events{}) << "a free slot is offered at once";
    ASSERT_TRUE(u->peer.answer("OK"));
    EXPECT_EQ(u->peer.data(5000), bytes);
    EXPECT_TRUE(u->peer.closedByUploader());
    u->run.join();

    ASSERT_EQ(list.rowCount(), 1u);
    EXPECT_EQ(list.observer(0).events(), (Events{"peerName:bob", "status:Sending to", "status:Queued",
                                                 "status:Sending to", Completed}));
    // The list keeps the record after the upload has ended, so its fields can still be read here.
    const TransferRecord& song = *list.song(0);
    EXPECT_EQ(song.fileName, tree.share + "/song.mp3") << "the full local path";
    EXPECT_EQ(song.sizeText, "5000");
    EXPECT_TRUE(song.isUpload);
    EXPECT_EQ(song.kind, KindDirect);
    EXPECT_EQ(song.peerUserId(), "2002");
    EXPECT_EQ(song.refCount(), 1) << "only the list's reference is left";
    EXPECT_EQ(slots.activeCount(), 0u) << "the slot is given back";
}

TEST_F(UploadSenderTest, TheDataStartsAtTheResumeOffset) {
    // Two full blocks and a short one. The offsets around the block size leave block + 11, block +
    // 10 and 1 byte to send.
    const std::size_t big = 2 * CurrentProtocolBlockBytes + 10;
    struct Case {
        std::size_t size, offset;
    } cases[] = {
        {5000, 0}, {5000, 1}, {5000, 4999},
        {5000, 5000},  // nothing left to send: completes right after admission
        {0, 0},        // an empty file
        {big, CurrentProtocolBlockBytes - 1}, {big, CurrentProtocolBlockBytes}, {big, big - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " from " + std::to_string(c.offset));
        // Each upload adds one row, so the row count gives every case a file name of its own.
        const std::string name = "f" + std::to_string(list.rowCount()) + ".mp3";
        const std::string bytes = tree.addFile(name, c.size);
        // Taken before the upload starts, this is the index its row will get.
        const std::size_t row = list.rowCount();
        auto u = upload(tree.peerPath(name), static_cast<std::int64_t>(c.size), static_cast<std::int64_t>(c.offset));
        u->peer.untilOffer();
        ASSERT_TRUE(u->peer.answer("OK"));
        // With nothing left to send, both sides are empty strings, and the upload must still
        // complete.
        EXPECT_EQ(u->peer.data(c.size - c.offset), bytes.substr(c.offset));
        EXPECT_TRUE(u->peer.closedByUploader());
        u->run.join();
        EXPECT_EQ(list.observer(row).last(), Completed);
    }
}

TEST_F(UploadSenderTest, AnOlderPeerGetsBlocksOf2048EachWithControlBytes) {
    const std::string bytes = tree.addFile("song.mp3", 5000);
    struct Case {
        const char* what;
        std::vector<std::string> peerBytes;  // the peer's control byte after each block; "" closes
        std::string end;
    } cases[] = {
        {"goes on", {"O", "O", "O"}, Completed},
        {"the peer cancels", {"O", "C"}, "interrupted:bob cancelled uploading"},
        {"the peer vanishes", {"O", ""}, Lost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t row = list.rowCount();
        // The last argument marks the peer as an older one, which selects the small blocks and the
        // control bytes.
        auto u = upload(tree.peerPath("song.mp3"), 5000, 0, false);
        u->peer.untilOffer();
        ASSERT_TRUE(u->peer.answer("OK"));
        std::size_t sent = 0;
        for (const std::string& answer : c.peerBytes) {
            // The 5000 bytes go out as 2048, 2048 and 904, so a complete transfer needs three
            // answers.
            const std::size_t block = std::min<std::size_t>(OlderProtocolBlockBytes, 5000 - sent);
            EXPECT_EQ(u->peer.data(block), bytes.substr(sent, block));
            sent += block;
            // The order for each block is data, the uploader's byte, then the peer's. Reading the
            // byte separately also proves that the block ended where expected.
            EXPECT_EQ(u->peer.data(1), "O") << "the uploader's control byte";
            if (answer.empty()) {
                u->pair.far.close();
                break;
            }
            ASSERT_TRUE(u->peer.answer(answer));
        }
        // Skipped when the peer itself hung up, since there is no connection left to read the end
        // from.
        if (u->pair.far.valid()) {
            EXPECT_TRUE(u->peer.closedByUploader());
        }
        u->run.join();
        EXPECT_EQ(list.observer(row).last(), c.end);
        // The last event alone would not reveal an earlier second ending.
        EXPECT_EQ(list.observer(row).terminalCount(), 1);
    }
}

TEST_F(UploadSenderTest, EveryPathThatLeavesTheShareIsNeitherExaminedNorServed) {
    tree.addFile("song.mp3", 100);
    tree.addLinks();
    for (const std::string& path : tree.escapingPaths()) {
        SCOPED_TRACE(path);
        // Asking for the size is a separate way in, and it must refuse the same paths as the send
        // itself.
        EXPECT_EQ(sender.requestedFileSize(path), std::nullopt);
        // The size is the true one, so the refusal cannot come from a size that does not match.
        auto u = upload(path, 13);  // the secret's size
        EXPECT_TRUE(u->peer.closedByUploader()) << "nothing at all is sent";
        u->run.join();
    }
    EXPECT_EQ(list.rowCount(), 0u) << "nothing is listed or reported";
}

TEST_F(UploadSenderTest, PathsThatStayInsideTheShareAreServed) {
    const std::string song = tree.addFile("song.mp3", 100);
    const std::string inner = tree.addLinks();
    struct Case {
        std::string path;
        // A reference to one of the strings above, which therefore have to outlive the table.
        const std::string& bytes;
        std::string listedAs;
    } cases[] = {
        {tree.share + "\\inlink.mp3", inner, tree.share + "/sub/inner.mp3"},
        {tree.share + "\\sub\\..\\song.mp3", song, tree.share + "/song.mp3"},
        {tree.share + "/sub/inner.mp3", inner, tree.share + "/sub/inner.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto size = static_cast<std::int64_t>(c.bytes.size());
        // Links and ".." are allowed as long as the resolved target lies inside the share.
        EXPECT_EQ(sender.requestedFileSize(c.path), size);
        const std::size_t row = list.rowCount();
        auto u = upload(c.path, size);
        u->peer.untilOffer();
        ASSERT_TRUE(u->peer.answer("OK"));
        EXPECT_EQ(u->peer.data(c.bytes.size()), c.bytes);
        u->run.join();
        // The row shows the resolved file and not the requested spelling: inlink.mp3 is listed as
        // sub/inner.mp3.
        EXPECT_EQ(list.song(row)->fileName, c.listedAs);
        EXPECT_EQ(list.observer(row).last(), Completed);
    }
}

TEST_F(UploadSenderTest, OnlyARegularSharedFileHasASizeForPeers) {
    tree.addFile("song.mp3", 100);
    // Opening a pipe for reading can block until a writer comes, and this one has none, so the
    // size query must return without waiting for one.
    ASSERT_EQ(::mkfifo((tree.share + "/pipe.mp3").c_str(), 0600), 0);
    EXPECT_EQ(sender.requestedFileSize(tree.peerPath("song.mp3")), 100);
    EXPECT_EQ(sender.requestedFileSize(tree.peerPath("sub")), std::nullopt) << "a folder";
    EXPECT_EQ(sender.requestedFileSize(tree.peerPath("pipe.mp3")), std::nullopt);
    EXPECT_EQ(sender.requestedFileSize(tree.peerPath("missing.mp3")), std::nullopt);
}

TEST_F(UploadSenderTest, AFileThatVanishedBeforeTheSendLoopIsNeitherListedNorReported) {
    tree.addFile("song.mp3", 100);
    const std::string path = tree.peerPath("song.mp3");
    // Shows that the file was acceptable a moment ago, so the outcome below comes from its
    // removal.
    ASSERT_EQ(sender.requestedFileSize(path), 100);
    fs::remove(tree.share + "/song.mp3");  // between the answer to the request and the send loop
    auto u = upload(path, 100);
    EXPECT_TRUE(u->peer.closedByUploader());
    u->run.join();
    EXPECT_EQ(list.rowCount(), 0u);
}

TEST_F(UploadSenderTest, AFileThatCannotBeReadAsOfferedEndsWithAFileError) {
    tree.addFile("song.mp3", 100);
    // Unlike a vanished file, this path exists inside the share: a row is made, and it ends with
    // an error.
    auto u = upload(tree.peerPath("sub"), 100);  // shared, but a folder
    EXPECT_TRUE(u->peer.closedByUploader()) << "no slot is asked for";
    u->run.join();
    EXPECT_EQ(list.observer(0).last(), "fileError:" + tree.share + "/sub");

    // The real file has 100 bytes. A different announced size is refused before any data goes out,
    // rather than sending a length the peer does not expect.
    auto wrongSize = upload(tree.peerPath("song.mp3"), 99);  // as a relayed request may announce it
    EXPECT_TRUE(wrongSize->peer.closedByUploader());
    wrongSize->run.join();
    EXPECT_EQ(list.observer(1).last(), "fileError:" + tree.share + "/song.mp3");
}

TEST_F(UploadSenderTest, AFileThatVanishedOrChangedWhileQueuedEndsWithAFileError) {
    const std::string local = tree.share + "/song.mp3";
    struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"removed", [&] { fs::remove(local); }},
        {"shorter", [&] { fs::resize_file(local, 50); }},
        {"longer", [&] { fs::resize_file(local, 150); }},
        {"a folder now",
         [&] {
             fs::remove(local);
             fs::create_directory(local);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case may have left a file, a folder or nothing at all under this name;
        // remove_all copes with each of them.
        fs::remove_all(local);
        tree.addFile("song.mp3", 100);
        const std::size_t row = list.rowCount();
        settings.setSimulX(0);  // every slot busy: the upload queues
        auto u = upload(tree.peerPath("song.mp3"), 100);
        EXPECT_EQ(u->peer.nextMessage(), "Queued remotely");
        // The change below must fall into the wait, so the test goes on once the sender is known
        // to be waiting on the clock.
        ASSERT_TRUE(clock.waitForWaiters(1)) << "waiting for its next try";
        EXPECT_FALSE(heldOpen(local)) << "no file stays open while the upload waits";
        c.change();
        // The slot has to be free before the clock moves, or the next try would queue again.
        settings.setSimulX(1);
        // Time moves on just here, until the sender's next try has put bytes on the connection.
        ASSERT_TRUE(clock.runUntil([&] { return u->pair.far.bytesWaiting() >= 5; }));
        EXPECT_EQ(u->peer.untilOffer(), Events{});
        // The offer still goes out although the file has changed; the error follows once the peer
        // has accepted.
        ASSERT_TRUE(u->peer.answer("OK"));
        EXPECT_TRUE(u->peer.closedByUploader()) << "no data";
        u->run.join();
        EXPECT_EQ(list.observer(row).last(), "fileError:" + local);
        EXPECT_EQ(list.observer(row).terminalCount(), 1);
    }
}

TEST_F(UploadSenderTest, APeerThatStopsReadingEndsTheUploadWithALostConnection) {
    clock.setSocketScale(0.001);  // the two-minute send time-out: 120 ms
    // The file is far larger than the connection can buffer, so the sender soon sits in a send
    // that cannot finish.
    auto u = bigUploadUnderWay();
    // The peer keeps the connection open and reads nothing more.
    ASSERT_TRUE(list.ended(0));
    u->run.join();
    EXPECT_EQ(list.observer(0).last(), Lost);
    EXPECT_EQ(list.observer(0).terminalCount(), 1);
    // A slot must come back after a failure as well, or each stalled peer would cost one for good.
    EXPECT_EQ(slots.activeCount(), 0u);
}

TEST_F(UploadSenderTest, APeerThatClosesMidTransferEndsWithALostConnection) {
    auto u = bigUploadUnderWay();
    u->pair.far.close();  // a current peer cancels by closing
    ASSERT_TRUE(list.ended(0));
    u->run.join();
    EXPECT_EQ(list.observer(0).last(), Lost);
}

TEST_F(UploadSenderTest, ACancelHereEndsTheSendLoopQuietly) {
    auto u = bigUploadUnderWay();
    // The cancel comes from the test's thread while the sender is at work, as it would from a
    // window.
    list.song(0)->cancel();  // the user, while a send waits for the peer to read
    // The peer reads on: the loop stops after its block, long before the end of the file.
    std::uintmax_t received = 100000;
    char buffer[65536];
    // Reading frees a send that is waiting for room, and the loop can then notice the cancel. It
    // ends at zero, when the connection is closed, or at an error.
    for (ssize_t n; (n = u->pair.far.recv(buffer, sizeof buffer)) > 0;) received += static_cast<std::uintmax_t>(n);
    u->run.join();
    EXPECT_LT(received, BigFileBytes);
    // The cancel is the one ending; stopping early must not add a lost connection after it.
    EXPECT_EQ(list.observer(0).last(), "cancelled");
    EXPECT_EQ(list.observer(0).terminalCount(), 1);
}

TEST_F(UploadSenderTest, AnOfferThePeerDoesNotAnswerEndsWithALostConnection) {
    tree.addFile("song.mp3", 100);
    auto u = upload(tree.peerPath("song.mp3"), 100);
    EXPECT_EQ(u->peer.untilOffer(), Events{});
    u->pair.far.close();
    // The clock is moved on until the sender has returned, so the join below does not wait on time
    // that stands still.
    ASSERT_TRUE(clock.runUntil([&] { return u->run.done(); }));
    u->run.join();
    EXPECT_EQ(list.observer(0).last(), Lost);
    // The sum covers both places an upload could be left behind, in a slot and in the queue.
    EXPECT_EQ(slots.activeCount() + slots.queuedCount(), 0u);
}

TEST_F(UploadSenderTest, WithoutTheMainWindowAnIncomingRequestIsNotServed) {
    tree.addFile("song.mp3", 100);
    // Must be set before the upload starts, since the sender runs as soon as it is made.
    list.windowExists = false;
    const std::int64_t before = TransferRecord::liveCount();
    auto u = upload(tree.peerPath("song.mp3"), 100);
    EXPECT_TRUE(u->peer.closedByUploader());
    u->run.join();
    EXPECT_EQ(list.rowCount(), 0u);
    // The refused record has no list to hold it, so its last reference has to go with the run.
    EXPECT_EQ(TransferRecord::liveCount(), before) << "the record built for it is gone again";
}

}  // namespace
}  // namespace tdv::transfer

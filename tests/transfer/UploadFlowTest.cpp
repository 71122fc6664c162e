// The upload flow behind a real peer listener, asked by the engine's own direct download.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "ProtocolTestKit.h"
#include "UploadTestKit.h"
#include "transfer/protocol/OutgoingDialogues.h"
#include "transfer/TransferEngine.h"
#include "transfer/uploads/UploadDataPhase.h"

namespace tdv::transfer {
namespace {

using Events = std::vector<std::string>;

// A port nothing listens on: the listener's port probe finds no server there.
struct ClosedPort {
    // The socket is bound but does not listen, and it holds the port for as long as the fixture
    // lives.
    ClosedPort() { EXPECT_TRUE(socket.bind("127.0.0.1", 0)); }
    std::string host() const { return "127.0.0.1:" + std::to_string(socket.localPort()); }
    platform::TcpSocket socket;
};

// Puts both ends in one process: bob's engine listens and serves from the share, and alice's
// DirectDownload connects to it with a ticket.
class UploadFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sender is built before the engine, which takes it as a collaborator, while the slots
        // belong to the engine. They can therefore be joined up just here, before the listener
        // lets a peer in.
        uploads.useSlots(engine.uploadSlots());
        const auto opened = engine.peerListener().open();
        ASSERT_TRUE(opened.opened);
        port = std::to_string(opened.port);
    }
    void TearDown() override { engine.peerListener().close(); }

    // A download ticket for a file of this client, as another client gets it.
    TransferRef ticket(const std::string& folder, const std::string& name, std::size_t size) {
        // The port comes from the opened listener, so SetUp must have run. The size is what the
        // ticket claims and is not checked against the file here.
        TransferRef song = TransferRecord::fromTicketEntry(
            KindDirect, (folder + "?" + name + "?127.0.0.1?" + port + "?" + std::to_string(size) + "?x?2002?44100?128").c_str());
        song->addObserver(&downloadObserver);
        return song;
    }

    test::ManualClock clock;
    test::ShareTree tree;
    test::OneFolderLibrary library{tree.share};
    test::ScriptedTransferList list;
    UploadSender uploads{library, list};
    // This client, bob, with its engine.
    test::FakeSettings settings{1};
    test::FakeIdentity identity{"2002", "bob"};
    test::FakeHistory history;
    test::RecordingReceiver receiver;
    test::ScriptedRelayed relayed;
    ClosedPort noProbeServer;
    TransferEngine engine{TransferCollaborators{clock, settings, identity, history, uploads, receiver, relayed,
                                                test::TestBanners, noProbeServer.host()}};
    std::string port;
    // The downloading client, alice.
    test::ProtocolSide alice{clock, "1001", "alice"};
    DirectDownload download{clock, alice.table};
    test::RecordingObserver downloadObserver;
};

TEST_F(UploadFlowTest, ADirectDownloadIsServedFromTheResumeOffset) {
    // Three full blocks and five bytes: even after the offset is taken off, the data spans several
    // blocks and ends in a short one.
    const std::size_t size = 3 * CurrentProtocolBlockBytes + 5;
    const std::string bytes = tree.addFile("song.mp3", size);
    test::SongRef song(ticket(tree.share, "song.mp3", size));
    // Must be set before run(), which tells the uploader where to begin.
    song->resumeOffset = "1000";
    auto socket = download.run(*song);
    ASSERT_TRUE(socket);
    test::DownloaderEnd peer(socket->handle());
    EXPECT_EQ(peer.untilOffer(), Events{});
    ASSERT_TRUE(peer.answer("OK"));
    // Compared inside EXPECT_TRUE so that a mismatch does not print both long strings.
    EXPECT_TRUE(peer.data(size - 1000) == bytes.substr(1000));
    EXPECT_TRUE(peer.closedByUploader());
    ASSERT_TRUE(list.ended(0));
    // The status passes through "Queued" even though a slot is free and the peer was sent no queue
    // message.
    EXPECT_EQ(list.observer(0).events(), (Events{"peerName:alice", "status:Sending to", "status:Queued",
                                                 "status:Sending to", "completed:Completed upload to alice"}));
    // The id is alice's own, learnt by the uploader during the dialogue.
    EXPECT_EQ(list.song(0)->peerUserId(), "1001");
}

// The requests climb out with "..", name an outside folder directly, follow a linked folder or a
// linked file, and hide the climb in the file name. From the downloader's side each one must look
// like a missing file.
TEST_F(UploadFlowTest, ARequestThatLeavesTheShareIsAnsweredAsAFileNotFound) {
    tree.addFile("song.mp3", 100);
    tree.addLinks();
    struct Case {
        std::string folder, name;
    } cases[] = {
        {tree.share + "\\..\\outside", "secret.mp3"},
        {tree.share + "\\sub\\..\\..\\outside", "secret.mp3"},
        {tree.outside, "secret.mp3"},
        {tree.share + "\\outlink", "secret.mp3"},
        {tree.share, "secretlink.mp3"},
        {tree.share, "..\\outside\\secret.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " " + c.name);
        test::SongRef song(ticket(c.folder, c.name, 13));
        EXPECT_FALSE(download.run(*song)) << "code 2, not 3";
        // The observer is shared by all the cases, so its last event belongs to the request just
        // made. The text goes on after this prefix, hence starts_with.
        EXPECT_TRUE(downloadObserver.last().starts_with("interrupted:Lost connection while downloading from"))
            << downloadObserver.last();
    }
    // The refusals leave no trace in the uploader's transfer list either.
    EXPECT_EQ(list.rowCount(), 0u);
}

}  // namespace
}  // namespace tdv::transfer

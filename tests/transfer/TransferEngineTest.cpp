/*
 * Runs two complete engines in one process and lets one fetch a four-byte file from the other over
 * loopback TCP. The uploader opens its peer listener, the port it reports goes into a ticket text,
 * and the downloader's direct download turns that ticket into a connected socket from which the
 * bytes are read. The listener has to be open before the ticket is built, because the port is not
 * known earlier.
 */
#include "transfer/TransferEngine.h"

#include <gtest/gtest.h>
#include <string>

#include "FakeSettings.h"
#include "ProtocolTestKit.h"
#include "transfer/protocol/PeerConnection.h"
#include "transfer/records/TransferRecord.h"

namespace tdv::transfer {
namespace {

// One whole client's engine with scripted flows.
struct Client {
    Client(platform::Clock& clock, const std::string& id, const std::string& name, const std::string& probeHost)
        : identity(id, name),
          engine(TransferCollaborators{clock, settings, identity, history, uploads, receiver, relayed,
                                       test::TestBanners, probeHost}) {}
    test::FakeSettings settings;
    test::FakeIdentity identity;
    test::FakeHistory history;
    test::ScriptedUploads uploads;
    test::RecordingReceiver receiver;
    test::ScriptedRelayed relayed;
    // Declared last, so the members passed to its constructor are built before it and destroyed
    // after it.
    TransferEngine engine;
};

// Two clients on this machine: one listens (its probe server is not there), the other
// downloads from it through its own engine.
TEST(TransferEngineTest, OneClientDownloadsFromAnother) {
    test::ManualClock clock;
    clock.setSocketScale(0.01);
    // Bound but not listening: connections to this port are refused, and while the socket lives
    // nobody else can take the port.
    platform::TcpSocket closed;
    ASSERT_TRUE(closed.bind("127.0.0.1", 0));
    const std::string noProbeServer = "127.0.0.1:" + std::to_string(closed.localPort());

    Client uploader(clock, "2002", "bob", noProbeServer);
    uploader.uploads.addFile("music\\song.mp3", 4);
    const auto opened = uploader.engine.peerListener().open();
    ASSERT_TRUE(opened.opened);
    EXPECT_TRUE(opened.behindFirewall);

    Client downloader(clock, "1001", "alice", noProbeServer);
    // The ticket's user id 2002 is the uploader's own identity.
    test::SongRef song(TransferRecord::fromTicketEntry(
        KindDirect, ("music?song.mp3?127.0.0.1?" + std::to_string(opened.port) + "?4?x?2002?44100?128").c_str()));
    auto socket = downloader.engine.directDownload().run(*song);
    ASSERT_TRUE(socket);
    char data[4];
    ASSERT_EQ(socket->receiveExact(data, 4), 4u);
    EXPECT_EQ(std::string(data, 4), "DATA");
    EXPECT_EQ(socket->peerName, "bob");
    EXPECT_TRUE(socket->peerIsCurrent);
    ASSERT_EQ(uploader.uploads.served().size(), 1u);
    EXPECT_EQ(uploader.uploads.served()[0].peerName, "alice");
    uploader.engine.peerListener().close();
}

}  // namespace
}  // namespace tdv::transfer

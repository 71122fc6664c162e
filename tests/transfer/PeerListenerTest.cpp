#include "transfer/protocol/PeerListenerServer.h"

#include <future>
#include <random>
#include <gtest/gtest.h>
#include <vector>
#include "Loopback.h"
#include "support/ManualClock.h"
#include "transfer/protocol/IncomingDialogue.h"
#include "transfer/protocol/IncomingConnectionLimits.h"
#include <string>
#include <thread>

#include "FakeSettings.h"
#include "ProtocolTestKit.h"
#include "SlotTestKit.h"
#include "transfer/records/TransferTexts.h"

namespace tdv::transfer {
namespace {

using test::eventually;
using test::ScriptedPeer;
using test::TestBanners;

// A candidate port nothing listens on, taken below the range the system hands out for
// its own choices: the probe accepts one connection there, and a stray connection from
// another test process must not be the one it takes.
std::uint16_t candidatePort() {
    static std::minstd_rand random(std::random_device{}());
    for (;;) {
        const auto port = static_cast<std::uint16_t>(20000 + random() % 12000);
        platform::TcpSocket s;
        if (s.bind("", port)) return port;
    }
}

// The probe server of the test: speaks the dialogue from a script on its own thread.
class ScriptedProbeServer {
public:
    ScriptedProbeServer() {
        EXPECT_TRUE(listener_.bind("127.0.0.1", 0) && listener_.listen(2));
    }
    ~ScriptedProbeServer() {
        listener_.shutdown();
        if (thread_.joinable()) thread_.join();
    }
    std::string host() { return "127.0.0.1:" + std::to_string(listener_.localPort()); }
    // script gets the accepted probe connection.
    void serve(platform::Clock& clock, std::function<void(PeerConnection&)> script) {
        thread_ = std::thread([this, &clock, script] {
            platform::TcpSocket c = listener_.accept();
            if (!c.valid()) return;
            PeerConnection probe(std::move(c), clock);
            script(probe);
        });
    }
    void join() { thread_.join(); }

private:
    platform::TcpSocket listener_;
    std::thread thread_;
};

// Notes the next number the client sends (99 when none comes).
void hear(PeerConnection& probe, std::vector<int>& heard) { heard.push_back(probe.receiveProbeInt().value_or(99)); }

// Answers the index just heard with a candidate port; once the client says it listens
// there (-1, port), connects back as the real server would and sends `echoed`.
void serveCandidate(platform::Clock& clock, PeerConnection& probe, int port, int echoed, std::vector<int>& heard) {
    probe.sendProbeInt(port);
    hear(probe, heard);
    hear(probe, heard);
    PeerConnection back(connectToPeer("127.0.0.1", port), clock);
    EXPECT_TRUE(back.sendProbeInt(echoed));
}

class PeerListenerTest : public ::testing::Test {
protected:
    void SetUp() override { clock.setSocketScale(0.01); }  // a receive time-out: 1.2 s
    std::unique_ptr<PeerListenerServer> makeListener(const std::string& probeHost) {
        return std::make_unique<PeerListenerServer>(clock, settings, side.history, side.table, probeHost);
    }
    // Opens on a thread while the test drives the clock through the 5-second waits of the
    // candidates whose connection echoed another number. An echo of the tested port must
    // end its wait with the clock standing still.
    service::PeerListenerResult openDriving(PeerListenerServer& listener, std::vector<int> wrongEchoes) {
        auto opening = std::async(std::launch::async, [&] { return listener.openPeerListener(); });
        for (int echoed : wrongEchoes) {
            EXPECT_TRUE(eventually([&] { return listener.probeEcho() == echoed; }));
            EXPECT_TRUE(clock.waitForWaiters(1));
            clock.advance(ProbeEchoWaitMs);
        }
        if (opening.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "the probe went on waiting after the echo of its port";
            while (opening.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
                clock.advance(ProbeEchoWaitMs);
        }
        return opening.get();
    }

    test::ManualClock clock;
    test::FakeSettings settings;
    test::ProtocolSide side{clock};
    ScriptedProbeServer server;
};

TEST_F(PeerListenerTest, NoCandidatesGiveASystemChosenPortBehindAFirewall) {
    server.serve(clock, [](PeerConnection& p) {
        p.sendProbeInt(0);
        char c;
        p.readBytes(&c, 1);  // until the client hangs up
    });
    auto listener = makeListener(server.host());
    const auto result = openDriving(*listener, {});
    EXPECT_TRUE(result.opened);
    EXPECT_NE(result.port, 0);
    EXPECT_TRUE(result.behindFirewall);
    EXPECT_EQ(result.address, platform::localIPv4Address());
    EXPECT_TRUE(settings.portsWritten().empty());
    EXPECT_EQ(side.history.lines(), std::vector<std::string>{"Connecting to Tolvane Server...\r\n"});
}

TEST_F(PeerListenerTest, APortThatEchoesIsTakenAndStored) {
    const std::uint16_t port = candidatePort();
    std::vector<int> heard;
    server.serve(clock, [&](PeerConnection& p) {
        p.sendProbeInt(1);
        hear(p, heard);
        serveCandidate(clock, p, port, port, heard);
        hear(p, heard);
    });
    auto listener = makeListener(server.host());
    const auto result = openDriving(*listener, {});
    server.join();
    EXPECT_EQ(heard, (std::vector<int>{0, -1, port, -2}));
    EXPECT_TRUE(result.opened);
    EXPECT_EQ(result.port, port);
    EXPECT_FALSE(result.behindFirewall);
    EXPECT_EQ(settings.portsWritten(), std::vector<std::uint16_t>{port});

    // Peers now reach the incoming dialogue on that port.
    ScriptedPeer peer(clock, connectToPeer("127.0.0.1", port));
    ASSERT_TRUE(peer.introduce(TestBanners.current, "2002", "bob"));
    EXPECT_EQ(peer.listen(), TestBanners.current);
}

TEST_F(PeerListenerTest, AWrongEchoIsNotTaken) {
    const std::uint16_t port = candidatePort();
    std::vector<int> heard;
    server.serve(clock, [&](PeerConnection& p) {
        p.sendProbeInt(1);
        hear(p, heard);
        serveCandidate(clock, p, port, port + 1, heard);
        hear(p, heard);  // nothing more: the client has no other candidate and hangs up
    });
    auto listener = makeListener(server.host());
    const auto result = openDriving(*listener, {port + 1});
    server.join();
    EXPECT_EQ(heard, (std::vector<int>{0, -1, port, 99}));
    EXPECT_TRUE(result.opened);
    EXPECT_NE(result.port, port);
    EXPECT_TRUE(settings.portsWritten().empty());
    // A probe connection did reach this machine, so it does not count as firewalled.
    EXPECT_FALSE(result.behindFirewall);
}

TEST_F(PeerListenerTest, ACandidateThatCannotBeBoundIsSkippedSilently) {
    platform::TcpSocket taken;  // someone else listens there
    ASSERT_TRUE(taken.bind("", 0) && taken.listen(1));
    const int busy = taken.localPort();
    const std::uint16_t port = candidatePort();
    std::vector<int> heard;
    server.serve(clock, [&](PeerConnection& p) {
        p.sendProbeInt(2);
        hear(p, heard);
        p.sendProbeInt(busy);
        hear(p, heard);  // straight on to the next index
        serveCandidate(clock, p, port, port, heard);
        hear(p, heard);
    });
    auto listener = makeListener(server.host());
    const auto result = openDriving(*listener, {});
    server.join();
    EXPECT_EQ(heard, (std::vector<int>{0, 1, -1, port, -2}));
    EXPECT_EQ(result.port, port);
    EXPECT_EQ(settings.portsWritten(), std::vector<std::uint16_t>{port});
}

TEST_F(PeerListenerTest, AProbeServerThatIsGoneOrBreaksOffGivesTheFallback) {
    struct Case {
        const char* what;
        std::function<void(PeerConnection&)> script;  // null: nothing listens
    } cases[] = {
        {"nothing listens", nullptr},
        {"closes after N", [](PeerConnection& p) { p.sendProbeInt(3); }},
        {"closes after a candidate", [](PeerConnection& p) { p.sendProbeInt(3), p.receiveProbeInt(); }},
        {"silent", [](PeerConnection& p) {
             char c;
             p.readBytes(&c, 1);
         }},
        {"a short number", [](PeerConnection& p) { p.sendBytes("12"); }},
    };
    platform::TcpSocket refusing;  // bound, never listening: connections to it are refused
    ASSERT_TRUE(refusing.bind("127.0.0.1", 0));
    for (const Case& c : cases) {
        test::ProtocolSide fresh(clock);
        ScriptedProbeServer probeServer;
        std::string host = probeServer.host();
        if (c.script)
            probeServer.serve(clock, c.script);
        else
            host = "127.0.0.1:" + std::to_string(refusing.localPort());
        PeerListenerServer listener(clock, settings, fresh.history, fresh.table, host);
        const auto result = listener.openPeerListener();
        EXPECT_TRUE(result.opened) << c.what;
        EXPECT_NE(result.port, 0) << c.what;
        EXPECT_TRUE(result.behindFirewall) << c.what;
    }
    EXPECT_TRUE(settings.portsWritten().empty());
}

TEST_F(PeerListenerTest, CloseStopsNewConnectionsAndOpenProbesAgain) {
    auto noCandidates = [](PeerConnection& p) {
        p.sendProbeInt(0);
        char c;
        p.readBytes(&c, 1);
    };
    server.serve(clock, noCandidates);
    auto listener = makeListener(server.host());
    const auto first = listener->openPeerListener();
    ASSERT_TRUE(first.opened);
    ScriptedPeer served(clock, connectToPeer("127.0.0.1", first.port));
    ASSERT_TRUE(served.introduce(TestBanners.current, "2002", "bob"));

    listener->close();
    EXPECT_FALSE(connectToPeer("127.0.0.1", first.port).valid()) << "no longer listening";
    // The connection accepted before goes on.
    EXPECT_EQ(served.listen(), TestBanners.current);

    server.join();
    server.serve(clock, noCandidates);
    const auto second = listener->openPeerListener();
    EXPECT_TRUE(second.opened);
    EXPECT_EQ(side.history.lines().size(), 2u) << "a new probe each time";
}

TEST_F(PeerListenerTest, DestroyingTheListenerEndsTheConnectionsItServes) {
    clock.setSocketScale(1.0);  // a silent peer would hold its thread for 120 s
    server.serve(clock, [](PeerConnection& p) { p.sendProbeInt(0); });
    auto listener = makeListener(server.host());
    const auto result = listener->openPeerListener();
    ASSERT_TRUE(result.opened);
    platform::TcpSocket silent = connectToPeer("127.0.0.1", result.port);
    ASSERT_TRUE(eventually([&] { return listener->connectionsServed() == 1; }));
    listener.reset();  // returns once the silent connection's thread has ended
    char c;
    EXPECT_EQ(silent.recv(&c, 1), 0);
}

// Connections from one address beyond its share are closed at once and get no thread;
// once one of the served ones ends, the address may connect again.
TEST_F(PeerListenerTest, ConnectionsBeyondAnAddresssShareAreClosedAtOnce) {
    clock.setSocketScale(1.0);  // silent peers keep their connections for the whole test
    server.serve(clock, [](PeerConnection& p) { p.sendProbeInt(0); });
    auto listener = makeListener(server.host());
    const auto result = listener->openPeerListener();
    ASSERT_TRUE(result.opened);
    std::vector<platform::TcpSocket> silent;
    for (std::size_t i = 0; i < MaxIncomingConnectionsPerAddress; ++i)
        silent.push_back(connectToPeer("127.0.0.1", result.port));
    ASSERT_TRUE(eventually([&] { return listener->connectionsServed() == MaxIncomingConnectionsPerAddress; }));
    platform::TcpSocket extra = connectToPeer("127.0.0.1", result.port);
    ASSERT_TRUE(extra.valid());
    char c;
    EXPECT_EQ(extra.recv(&c, 1), 0) << "closed at once";
    EXPECT_EQ(listener->connectionsServed(), MaxIncomingConnectionsPerAddress);

    silent.front().close();  // its thread ends with its connection
    ASSERT_TRUE(eventually([&] { return listener->connectionsServed() == MaxIncomingConnectionsPerAddress - 1; }));
    platform::TcpSocket again = connectToPeer("127.0.0.1", result.port);
    ASSERT_TRUE(eventually([&] { return listener->connectionsServed() == MaxIncomingConnectionsPerAddress; }));
}

// A handshake that trickles in is cut at its deadline, however often a byte comes.
TEST_F(PeerListenerTest, AHandshakeHasOneDeadline) {
    test::ManualClock dialogueClock;
    dialogueClock.setSocketScale(1.0);
    auto pair = test::makeLoopbackPair();
    PeerConnection socket(std::move(pair.near), dialogueClock);
    socket.setReceiveDeadline(dialogueClock.tickCount() + IncomingHandshakeDeadlineMs);
    ASSERT_TRUE(pair.far.sendAll("0"));  // the first byte of a five-byte code
    dialogueClock.advance(IncomingHandshakeDeadlineMs);
    char code[5];
    EXPECT_EQ(socket.receiveExact(code, sizeof code), 0u) << "past the deadline nothing more is awaited";
    socket.clearReceiveDeadline();
    ASSERT_TRUE(pair.far.sendAll("0000"));
    socket.setReceiveTimeout(5000);
    EXPECT_EQ(socket.receiveExact(code, sizeof code), 5u);
}

TEST(IncomingConnectionLimitsTest, CountsInAllAndPerAddress) {
    IncomingConnectionLimits limits(3, 2);
    EXPECT_TRUE(limits.admit("10.0.0.1"));
    EXPECT_TRUE(limits.admit("10.0.0.1"));
    EXPECT_FALSE(limits.admit("10.0.0.1")) << "the address's share";
    EXPECT_TRUE(limits.admit("10.0.0.2"));
    EXPECT_FALSE(limits.admit("10.0.0.3")) << "the total";
    limits.leave("10.0.0.1");
    EXPECT_TRUE(limits.admit("10.0.0.3"));
    EXPECT_EQ(limits.open(), 3u);
    limits.leave("10.0.0.9");  // never admitted: nothing changes
    EXPECT_EQ(limits.open(), 3u);
}

}  // namespace
}  // namespace tdv::transfer

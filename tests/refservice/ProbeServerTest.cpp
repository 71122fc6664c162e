// The port-probe server against scripted probe clients on real loopback sockets:
// the probe integer byte for byte, the dialogue with its connection back, and
// clients that are wrong, silent or slow.
#include "ProbeClient.h"

#include "refservice/ProbeServer.h"

#include <memory>

namespace tdv::refservice::test {
namespace {

// Runs the probe server against scripted clients on loopback. The two codec tests need no server;
// the fixture's tests call start() first, since port() reads a server that does not exist before
// it. From there a ProbeClient plays the dialogue: it reads the number of candidates, sends an
// index to learn a port, sends -1 and that port to ask for a connection back, and -2 to finish. A
// PortListener on a candidate port catches that connection, so both ends of an echo are checked.
std::string bytes(const char* text, std::size_t n) { return std::string(text, n); }

TEST(ProbeInteger, EachValueFillsItsFiveBytesExactly) {
    const std::pair<int, std::string> cases[] = {
        {0, bytes("0\0\0\0\0", 5)},     {8885, bytes("8885\0", 5)}, {-1, bytes("-1\0\0\0", 5)},
        {-2, bytes("-2\0\0\0", 5)},     {10000, "10000"},           {65535, "65535"},
        {99999, "99999"},               {-9999, "-9999"},
    };
    for (const auto& [value, wire] : cases) {
        auto field = encodeProbeInteger(value);
        ASSERT_TRUE(field) << value;
        EXPECT_EQ(std::string(field->data(), field->size()), wire) << value;
        EXPECT_EQ(decodeProbeInteger(*field), value) << value;
    }
    // The sign takes one of the five characters, so the range runs from -9999 to 99999; 100000 and
    // -10000 both need six.
    EXPECT_FALSE(encodeProbeInteger(100000));
    EXPECT_FALSE(encodeProbeInteger(-10000));
}

TEST(ProbeInteger, ReadingStopsAtTheFirstNulOrNonDigit) {
    // With no digit in front the result is 0, so a field of letters reads the same as a real zero.
    const std::pair<std::string, int> cases[] = {
        {bytes("12\0zz", 5), 12}, {bytes("7x999", 5), 7}, {bytes("\0\0\0\0\0", 5), 0}, {"abcde", 0},
    };
    for (const auto& [wire, value] : cases) {
        ProbeField field{};
        std::copy(wire.begin(), wire.end(), field.begin());
        EXPECT_EQ(decodeProbeInteger(field), value);
    }
}

class ProbeDialogue : public ::testing::Test {
protected:
    void start(std::vector<std::uint16_t> candidates, std::uint64_t fieldTimeoutMs = 10000,
               std::size_t maxConnections = 64) {
        ProbeConfig config;
        // Port 0 lets the system pick a free port; clients learn it through port().
        config.listenPort = 0;
        config.candidatePorts = std::move(candidates);
        config.fieldTimeoutMs = fieldTimeoutMs;
        config.maxConnections = maxConnections;
        server_ = std::make_unique<ProbeServer>(config);
        std::string error;
        ASSERT_TRUE(server_->open(error)) << error;
        server_->start();
    }
    int port() const { return server_->port(); }

    // Null until start(). The framework builds a new fixture for each test, so no server outlives
    // its test.
    std::unique_ptr<ProbeServer> server_;
};

TEST_F(ProbeDialogue, TheServerConnectsBackToTheOfferedPortAndSendsIt) {
    PortListener unused, open;
    // A four-digit port would leave a NUL at the end of the echoed field, and the comparison with
    // the plain decimal text below would fail.
    ASSERT_GE(open.port, 10000) << "a five-digit port fills its field";
    start({unused.port, open.port});
    EXPECT_EQ(server_->listenAddress(), "127.0.0.1:" + std::to_string(port()));

    ProbeClient client(port());
    EXPECT_EQ(client.receive(), 2);
    ASSERT_TRUE(client.send(0));
    EXPECT_EQ(client.receive(), unused.port);
    ASSERT_TRUE(client.send(1));
    EXPECT_EQ(client.receive(), open.port);
    // -1 and the port in one send: each field is read at exactly its width.
    ASSERT_TRUE(client.sendInPieces(wireOf(-1) + wireOf(open.port), {10}));
    EXPECT_EQ(open.echo(), std::to_string(open.port)) << "five digits, no NUL";
    ASSERT_TRUE(client.send(-2));
    EXPECT_TRUE(client.closedByServer());
}

TEST_F(ProbeDialogue, FieldsSplitAcrossSendsAreReadWhole) {
    PortListener open;
    start({open.port});
    ProbeClient client(port());
    EXPECT_EQ(client.receive(), 1);
    // Cuts one field after its first byte; a server that took a single read for a whole field
    // would go wrong here.
    ASSERT_TRUE(client.sendInPieces(wireOf(0), {1, 4}));
    EXPECT_EQ(client.receive(), open.port);
    // Ten bytes go out as 2, 5 and 3. The middle piece holds the last three bytes of -1 and the
    // first two of the port, so the border between the fields falls inside a piece.
    ASSERT_TRUE(client.sendInPieces(wireOf(-1) + wireOf(open.port), {2, 5, 3}));
    EXPECT_EQ(open.echo(), std::to_string(open.port));
}

TEST_F(ProbeDialogue, AnEchoAskedForAPortNotOfferedIsRefusedAndEndsTheDialogue) {
    PortListener offered, other;
    start({offered.port});
    struct Case {
        const char* what;
        std::vector<int> script;  // after reading N
    } cases[] = {
        {"a port other than the one offered", {0, -1, other.port}},
        {"an echo before any index", {-1, other.port}},
        {"the same echo twice for one offer", {0, -1, offered.port, -1, offered.port}},
        {"an index beyond the candidates", {1}},
        {"a number that is no message", {-3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each script ends its dialogue, so the next case needs a connection of its own; the
        // server stays the same.
        ProbeClient client(port());
        EXPECT_EQ(client.receive(), 1);
        for (int v : c.script) {
            client.send(v);
            // Index 0 is the one message in these scripts that is answered on this connection.
            // Reading the port here keeps closedByServer() from finding it as data.
            if (v == 0) {
                EXPECT_EQ(client.receive(), offered.port);
            }
        }
        EXPECT_TRUE(client.closedByServer());
        // Once the dialogue is closed, any connection back would already be waiting.
        EXPECT_FALSE(other.echo(100)) << "never a connection to a port the client named";
        // Just the repeated echo has a script of five values. Its first request was valid, so that
        // one connection waits in the listener's queue.
        if (c.script.size() == 5) {
            EXPECT_TRUE(offered.echo(100)) << "the first echo was made";
        }
    }
}

TEST_F(ProbeDialogue, AnEchoThatCannotConnectLeavesTheDialogueGoingOn) {
    std::uint16_t gone;
    {
        // The listener lives just for this block: the port number is a real one, but nobody
        // listens on it when the server tries it.
        PortListener closed;
        gone = closed.port;
    }
    PortListener open;
    start({gone, open.port});
    ProbeClient client(port());
    EXPECT_EQ(client.receive(), 2);
    client.send(0);
    EXPECT_EQ(client.receive(), gone);
    client.send(-1);
    client.send(gone);
    // An answer to this index shows that the failed echo did not end the dialogue.
    client.send(1);
    EXPECT_EQ(client.receive(), open.port);
}

// One that sent nothing after the offer, one that stopped in the middle of a field.
struct SilentClients {
    // Reading the offer on both connections proves that the server has taken them up before the
    // test goes on.
    ProbeClient silent, halfField;
    explicit SilentClients(int port) : silent(port), halfField(port) {
        EXPECT_EQ(silent.receive(), 1);
        EXPECT_EQ(halfField.receive(), 1);
        EXPECT_TRUE(halfField.sendInPieces(wireOf(0).substr(0, 2), {2}));
    }
};

TEST_F(ProbeDialogue, SilentClientsStallNobody) {
    PortListener open;
    start({open.port}, 60000);  // they would hold a server that serves one at a time for a minute
    SilentClients held(port());

    ProbeClient next(port());
    EXPECT_EQ(next.receive(), 1);
    next.send(0);
    EXPECT_EQ(next.receive(), open.port);
    next.send(-1);
    next.send(open.port);
    EXPECT_EQ(open.echo(), std::to_string(open.port));
}

TEST_F(ProbeDialogue, SilentClientsAreClosedWithinTheFieldTimeOut) {
    start({1234}, 300);
    SilentClients held(port());
    // After 300 ms; the clients' own receives would wait 10 s.
    EXPECT_TRUE(held.silent.closedByServer());
    EXPECT_TRUE(held.halfField.closedByServer());
}

TEST_F(ProbeDialogue, ClientsBeyondTheLimitAreClosedAtOnce) {
    start({1234}, 10000, 1);
    ProbeClient first(port());
    // The offer shows that the first client already holds the single place; without this wait the
    // second could be the one let in.
    EXPECT_EQ(first.receive(), 1);
    ProbeClient second(port());
    EXPECT_TRUE(second.closedByServer());
    // Refusing the second client must leave the first dialogue working to its normal end.
    first.send(-2);
    EXPECT_TRUE(first.closedByServer());
}

TEST_F(ProbeDialogue, NoCandidatesIsAnOfferOfZeroAndStopEndsOpenDialogues) {
    // With a field time-out of 60 s and a client that waits 10 s, a close seen below can only come
    // from stop().
    start({}, 60000);
    ProbeClient client(port());
    EXPECT_EQ(client.receive(), 0);
    server_->stop();
    EXPECT_TRUE(client.closedByServer());
}

TEST(ProbeServerOpen, AnAddressInUseIsAnError) {
    ProbeConfig config;
    config.listenPort = 0;
    ProbeServer first(config);
    std::string error;
    ASSERT_TRUE(first.open(error)) << error;
    // The first server is still open, so its port is certain to be taken.
    config.listenPort = first.port();
    ProbeServer second(config);
    EXPECT_FALSE(second.open(error));
    EXPECT_NE(error.find(std::to_string(first.port())), std::string::npos) << error;
}

}  // namespace
}  // namespace tdv::refservice::test

// Clients that open a connection and then dribble or stall must not take the
// service from everybody else: the pages a client needs keep answering while
// a hundred such connections are held, and a stalled request is cut off.
#include "ServiceFixture.h"

#include "platform/Socket.h"

#include <vector>

namespace tdv::refservice::test {
namespace {

// Connections that sent the start of a request line and then nothing more.
std::vector<platform::TcpSocket> stalledConnections(int port, int count) {
    std::vector<platform::TcpSocket> held;
    for (int i = 0; i < count; ++i) {
        platform::TcpSocket s;
        EXPECT_TRUE(s.connect("127.0.0.1", static_cast<std::uint16_t>(port))) << i;
        EXPECT_TRUE(s.sendAll(std::string("GET /stuff/mp3st")));
        held.push_back(std::move(s));
    }
    return held;
}

class SlowClients : public ServiceFixture {
protected:
    void SetUp() override {}
    void start(const ServerConfig& config) {
        startWith(config);
        // Far more than an answer takes; far less than a stalled connection is held.
        client_->set_connection_timeout(10);
        client_->set_read_timeout(10);
    }
};

TEST_F(SlowClients, StartPageLoginAndHeartbeatAnswerWhileAHundredConnectionsStall) {
    ServerConfig config;
    // The stalled connections hold their workers for as long as the test runs.
    config.limits.readTimeoutMs = 120000;
    config.limits.requestDeadlineMs = 120000;
    start(config);
    admin("/admin/member", "Id=erin&Password=pw");

    auto held = stalledConnections(server_->port(), 100);

    EXPECT_EQ(get("/stuff/mp3start.asp").first, 200);
    std::string status;
    const std::string id = login("erin", "pw", &status);
    EXPECT_EQ(status, "Good");
    EXPECT_EQ(parseBeat(beat(id)).ok, true);
}

TEST_F(SlowClients, ARequestThatDoesNotArriveWithinTheDeadlineIsCutOff) {
    ServerConfig config;
    config.limits.readTimeoutMs = 120000;  // each receive alone would wait this long
    config.limits.requestDeadlineMs = 1000;  // a whole request takes far less, even on a loaded machine
    start(config);

    platform::TcpSocket slow;
    ASSERT_TRUE(slow.connect("127.0.0.1", static_cast<std::uint16_t>(server_->port())));
    ASSERT_TRUE(slow.sendAll(std::string("GET /stuff/mp3start.asp HTTP/1.0\r\nHost: x\r\n")));
    ASSERT_TRUE(slow.setRecvTimeout(20000));
    std::string reply;
    char buf[512];
    ssize_t n;
    while ((n = slow.recv(buf, sizeof buf)) > 0) reply.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(n, 0) << "the service closed the connection, long before either receive time-out";
    EXPECT_EQ(reply.find("200 OK"), std::string::npos) << reply;

    // A whole request on time is served as ever.
    EXPECT_EQ(get("/stuff/mp3start.asp").first, 200);
}

TEST_F(SlowClients, StoppingTheServiceEndsStalledConnections) {
    ServerConfig config;
    config.limits.readTimeoutMs = 120000;
    config.limits.requestDeadlineMs = 120000;
    start(config);
    auto held = stalledConnections(server_->port(), 5);
    EXPECT_EQ(get("/stuff/mp3start.asp").first, 200);
    server_->stop();
    for (auto& s : held) {
        ASSERT_TRUE(s.setRecvTimeout(20000));
        char buf[64];
        EXPECT_EQ(s.recv(buf, sizeof buf), 0) << "closed by the stop, not left to its time-outs";
    }
}

}  // namespace
}  // namespace tdv::refservice::test

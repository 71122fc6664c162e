// The real client logs in to the real reference service with its port-probe server: the
// probe picks one of the offered ports, the client listens there, stores it as PortNum
// and tells the service its address, port and firewall flag; without a probe server it
// listens on a port the system chose and says it is behind a firewall.
#include "platform/Socket.h"
#include "support/ClientAndServiceTest.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace tdv::test;

class ProbeSystem : public ClientAndServiceTest {
protected:
    ProbeSystem()
        : ClientAndServiceTest({.keyB = "C4187D2E9B60F35AA1D7",
                                .formNotice = "Tolvane Dovrel probe test form",
                                .timeScale = "0.01"}) {}

    // A port that was free a moment ago.
    static int freePort() {
        // Binding to port 0 makes the system pick an unused port, and localPort reads back which
        // one it was.
        tdv::platform::TcpSocket s;
        s.create();
        s.bind("127.0.0.1", 0);
        return s.localPort();
    }

    void startServiceWithProbe() {
        // Only this one port is offered for probing, so the test knows beforehand which port the
        // client must end up with.
        candidate = freePort();
        writeFile(dir.file("service.ini"), deploymentText("127.0.0.1:1"));
        service = std::make_unique<ChildProcess>(std::vector<std::string>{
            serviceBinary, "--listen", "127.0.0.1:0", "--db", dir.file("service.db"), "--deployment",
            dir.file("service.ini"), "--add-member", "alice:right-pw", "--probe-listen", "127.0.0.1:0",
            "--probe-ports", std::to_string(candidate)});
        port = listeningPort(*service);
        ASSERT_NE(port, 0);
        // The probe server also listens on a system-chosen port, so its address has to be taken
        // from the service's own output.
        probeHost = reportedAddress(*service, "probe listening on ");
        ASSERT_FALSE(probeHost.empty()) << service->transcript();
    }

    void startClient() {
        const std::string home = dir.file("home");
        std::filesystem::create_directories(home + "/Shared");
        writeFile(home + "/tdvInit.txt", initFileText({.connType = "DSL",
                                                       .downloads = home + "/Downloads",
                                                       .shared = home + "/Shared",
                                                       .memberId = "alice",
                                                       .password = "right-pw",
                                                       .keyB = setup().keyB}));
        writeFile(dir.file("client.ini"),
                  referenceDeploymentText("127.0.0.1:" + std::to_string(port), setup().keyB,
                                          setup().formNotice, probeHost.empty() ? "127.0.0.1:1" : probeHost));
        client = std::make_unique<ChildProcess>(
            std::vector<std::string>{clientBinary, "--home", home, "--deployment", dir.file("client.ini"),
                                     "--echo-history", "--time-scale=" + setup().timeScale, "none"},
            clientEnvironment(dir.path()));
    }

    // The pairs of the one login the service saw.
    std::string loginField(const std::string& name) {
        // Takes the text between "name=" and the next '&'. In "Port=4000&behindFW=1", asking for
        // Port starts 5 characters after the match and yields "4000". For the last pair find
        // returns npos, and substr then stops at the end of the line.
        auto logins = lines(admin().get("/admin/requests?page=/stuff/tdv/MP3login.asp").value_or(""));
        // With no login or several, the result is a text such as "<2 logins>", so a failing
        // comparison shows the count instead of a value from an arbitrary login.
        if (logins.size() != 1) return "<" + std::to_string(logins.size()) + " logins>";
        const std::string& line = logins[0];
        const std::size_t at = line.find(name + "=");
        if (at == std::string::npos) return {};
        const std::size_t from = at + name.size() + 1;
        return line.substr(from, line.find('&', from) - from);
    }

    std::string storedPortNum() {
        // The prefix "PortNum=" is 8 characters long, so "PortNum=4000" gives "4000". A file that
        // cannot be opened or has no such line gives an empty string.
        std::ifstream in(dir.file("home") + "/registry/Software/Tolvane/Dovrel.reg");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("PortNum=", 0) == 0) return line.substr(8);
        return {};
    }

    int candidate = 0;
    std::string probeHost;
};

TEST_F(ProbeSystem, ThePortThatPassedTheProbeIsListenedOnStoredAndReported) {
    startServiceWithProbe();
    startClient();
    ASSERT_TRUE(client->waitFor("Connecting to Tolvane Server..."));
    ASSERT_TRUE(client->waitFor("You are Logged in as alice"));
    // The client reports its port as part of the login request, so once the logged-in message has
    // appeared the service already holds these fields and no polling is needed.
    EXPECT_EQ(loginField("Port"), std::to_string(candidate));
    EXPECT_EQ(loginField("behindFW"), "0");
    EXPECT_EQ(loginField("IP"), tdv::platform::localIPv4Address());
    EXPECT_EQ(storedPortNum(), std::to_string(candidate));

    // The client really listens there: a peer can connect.
    tdv::platform::TcpSocket peer;
    EXPECT_TRUE(peer.connect("127.0.0.1", static_cast<std::uint16_t>(candidate)));
}

TEST_F(ProbeSystem, WithoutAProbeServerTheSystemChoosesThePortBehindAFirewall) {
    // The plain start leaves probeHost empty, which is what sends the client down the path without
    // a probe.
    startService();
    startClient();
    ASSERT_TRUE(client->waitFor("You are Logged in as alice"));
    const std::string reported = loginField("Port");
    // Stops the test before std::stoi below, which throws on an empty string.
    ASSERT_FALSE(reported.empty());
    EXPECT_NE(reported, "0") << "the listener opened on a port the system chose";
    EXPECT_EQ(loginField("behindFW"), "1");
    tdv::platform::TcpSocket peer;
    // The port number comes from the login request itself, so a successful connection shows that
    // the client reported the port it listens on.
    EXPECT_TRUE(peer.connect("127.0.0.1", static_cast<std::uint16_t>(std::stoi(reported))));
}

}  // namespace

int main(int argc, char** argv) { return tdv::test::clientAndServiceMain(argc, argv); }

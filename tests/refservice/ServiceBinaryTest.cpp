// The tolvane-refservice program: the addresses it reports, and its probe server.
#include "ProbeClient.h"

#include "support/ChildProcess.h"
#include "support/Eventually.h"
#include "support/ReferenceService.h"
#include "support/TempDir.h"

#include <httplib.h>

namespace tdv::refservice::test {
namespace {

// The port of the line starting with `marker`, once it was printed.
int reportedPort(const tdv::test::ChildProcess& service, const std::string& marker) {
    // A return of 0 stands for "no port", so callers check for a port above 0 and fail there with
    // the service's transcript.
    if (!service.waitFor(marker, 1, 30000)) return 0;
    for (const auto& line : tdv::test::lines(service.output()))
        if (line.rfind(marker, 0) == 0) return std::stoi(line.substr(line.rfind(':') + 1));
    return 0;
}

TEST(ServiceBinary, ReportsBothAddressesAndServesTheProbeDialogue) {
    tdv::test::TempDir dir;
    PortListener open;
    // Port 0 lets the system choose free ports, so runs don't collide and the real numbers have to
    // be read from the output. The probe port offered is one this test listens on itself, which
    // lets it see the far end of the dialogue.
    tdv::test::ChildProcess service({TDV_REFSERVICE_BINARY, "--listen", "127.0.0.1:0", "--db", dir.file("s.db"),
                                     "--probe-listen", "127.0.0.1:0", "--probe-ports", std::to_string(open.port)});
    const int probePort = reportedPort(service, "probe listening on 127.0.0.1:");
    ASSERT_GT(probePort, 0) << service.transcript();
    const int httpPort = tdv::test::listeningPort(service);
    ASSERT_GT(httpPort, 0) << service.transcript();
    EXPECT_NE(httpPort, probePort) << "readers of the first \"listening on\" find the pages";

    httplib::Client pages("127.0.0.1", httpPort);
    auto start = pages.Get("/stuff/mp3start.asp");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->status, 200);

    // One connection carries the whole dialogue, so the sends and receives must keep this order.
    // The port received has to be the one given with --probe-ports, and the listener behind it
    // must report the same number as text before the closing exchange is sent.
    ProbeClient client(probePort);
    EXPECT_EQ(client.receive(), 1);
    client.send(0);
    EXPECT_EQ(client.receive(), open.port);
    client.send(-1);
    client.send(open.port);
    EXPECT_EQ(open.echo(), std::to_string(open.port));
    client.send(-2);
    EXPECT_TRUE(client.closedByServer());
    service.stop();
    EXPECT_EQ(service.waitForExit(0), 0) << service.transcript();
}

// An address named on the command line is binding: when it can't be had, the program ends with
// status 1 instead of running without a probe server. The listener is made before the service
// starts, so the port is already taken by then.
TEST(ServiceBinary, AProbeAddressAskedForAndInUseIsAnError) {
    tdv::test::TempDir dir;
    PortListener taken;
    tdv::test::ChildProcess service({TDV_REFSERVICE_BINARY, "--listen", "127.0.0.1:0", "--db", dir.file("s.db"),
                                     "--probe-listen", "127.0.0.1:" + std::to_string(taken.port)});
    EXPECT_EQ(service.waitForExit(30000), 1) << service.transcript();
    // The error text has to name the port, so that a user with several listeners can tell which
    // one failed.
    EXPECT_NE(service.errors().find(std::to_string(taken.port)), std::string::npos) << service.transcript();
}

TEST(ServiceBinary, TheDefaultProbeAddressTakenCostsOnlyTheProbeServer) {
    tdv::test::TempDir dir;
    platform::TcpSocket holder;  // taken by this test, or already by another program
    // A failed bind is no failure of the test: it means the port is held already, which is the
    // state wanted. Nothing is asserted here for that reason, and the holder outlives the service.
    if (holder.bind("127.0.0.1", 8885)) holder.listen(1);
    tdv::test::ChildProcess service({TDV_REFSERVICE_BINARY, "--listen", "127.0.0.1:0", "--db", dir.file("s.db")});
    const int httpPort = tdv::test::listeningPort(service);
    ASSERT_GT(httpPort, 0) << service.transcript();
    // Waiting for this message comes before the check below that no probe line was printed;
    // without the wait, that line might be absent only because the service hadn't got that far.
    EXPECT_TRUE(service.waitForError("without a port-probe server", 1, 30000)) << service.transcript();
    EXPECT_EQ(service.output().find("probe listening on"), std::string::npos) << service.transcript();
    httplib::Client pages("127.0.0.1", httpPort);
    auto start = pages.Get("/stuff/mp3start.asp");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->status, 200);
}

// A second service asked for an address the first one serves must not bind it beside the
// first and take a share of its connections.
TEST(ServiceBinary, AnAddressAnotherServiceServesIsAnError) {
    tdv::test::TempDir dir;
    // The first service gets port 0 for its probe, mirror and redirector listeners too, so that it
    // doesn't depend on any default port being free.
    tdv::test::ChildProcess first({TDV_REFSERVICE_BINARY, "--listen", "127.0.0.1:0", "--db", dir.file("a.db"),
                                   "--probe-listen", "127.0.0.1:0", "--mirror-listen", "127.0.0.1:0",
                                   "--redirector-listen", "127.0.0.1:0"});
    const int mirrorPort = reportedPort(first, "mirror listening on 127.0.0.1:");
    const int httpPort = tdv::test::listeningPort(first);
    ASSERT_GT(mirrorPort, 0) << first.transcript();
    ASSERT_GT(httpPort, 0) << first.transcript();
    const struct {
        const char* switchName;
        int port;
    } cases[] = {{"--listen", httpPort}, {"--mirror-listen", mirrorPort}};
    // Each round starts a second service that conflicts with the first in one address only, and
    // with a database of its own, so an exit status of 1 points at that address.
    for (const auto& c : cases) {
        std::vector<std::string> argv{TDV_REFSERVICE_BINARY, "--listen",          "127.0.0.1:0",
                                      "--db",                dir.file("b.db"),    "--probe-listen",
                                      "127.0.0.1:0",         "--mirror-listen",   "127.0.0.1:0",
                                      "--redirector-listen", "127.0.0.1:0"};
        // The comparison is of whole strings, so "--listen" does not match "--mirror-listen". For
        // "--listen" the match is at index 1 and argv[2] is replaced; for "--mirror-listen" it is
        // at index 7 and argv[8] is replaced. The bound keeps i + 1 inside the vector.
        for (std::size_t i = 0; i + 1 < argv.size(); ++i)
            if (argv[i] == c.switchName) argv[i + 1] = "127.0.0.1:" + std::to_string(c.port);
        tdv::test::ChildProcess second(argv);
        EXPECT_EQ(second.waitForExit(30000), 1) << c.switchName << "\n" << second.transcript();
    }
    first.stop();
    // The first service must have come through both attempts and still end normally.
    EXPECT_EQ(first.waitForExit(0), 0) << first.transcript();
}

// --time-scale shortens the heartbeats a session may miss as the client's switch shortens
// its beat period: at 0.01 the three missed beats of 120 s are 3.6 s.
TEST(ServiceBinary, TheTimeScaleShortensTheWindowOfMissedHeartbeats) {
    tdv::test::TempDir dir;
    tdv::test::ChildProcess service({TDV_REFSERVICE_BINARY, "--listen", "127.0.0.1:0", "--db", dir.file("s.db"),
                                     "--probe-listen", "127.0.0.1:0", "--mirror-listen", "127.0.0.1:0",
                                     "--redirector-listen", "127.0.0.1:0", "--time-scale", "0.01"});
    const int port = tdv::test::listeningPort(service);
    ASSERT_GT(port, 0) << service.transcript();
    httplib::Client pages("127.0.0.1", port);
    auto login = pages.Post("/stuff/tdv/MP3login.asp",
                            "IP=10.0.0.7&Port=6699&Speed=56k&TolvID=Visitor&TolvPW=Kestrel&AcceptChat=1&behindFW=0&"
                            "Version=1.65a",
                            "application/x-www-form-urlencoded");
    ASSERT_TRUE(login);
    // The session id is what follows the first "?" of the reply, and the later requests and the
    // admin check are built from it.
    const std::string id = login->body.substr(login->body.find('?') + 1);
    // A request without a reply gives an empty string, which satisfies neither the check for "?"
    // nor the comparison with "Bad!", so a lost connection can't pass for either outcome.
    auto beat = [&] {
        auto r = pages.Get(("/stuff/tdv/MP3heartbeat.asp?UserID=" + id).c_str());
        return r ? r->body : std::string();
    };
    EXPECT_NE(beat().find('?'), std::string::npos) << "a live session beats";
    const tdv::test::AdminClient admin(port, tdv::test::adminTokenBeside(dir.file("s.db")));
    // The wait polls the admin page and never sends a heartbeat, because a beat would keep the
    // session alive. A failed read counts as "not ended yet" and is tried again.
    EXPECT_TRUE(tdv::test::eventually([&] {
        return admin.get("/admin/sessions").value_or("").find("Visitor " + id + " out") != std::string::npos;
    })) << "the session never ended";
    EXPECT_EQ(beat(), "Bad!");
    service.stop();
    EXPECT_EQ(service.waitForExit(30000), 0) << service.transcript();
}

}  // namespace
}  // namespace tdv::refservice::test

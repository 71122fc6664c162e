// The client binary is told of a required new version by the reference service binary,
// leaves its prompt unanswered until it accepts itself, downloads the program from the
// service's mirror and starts it in its own place with the switches it was started with,
// or deletes it when its signature fails and comes back: logged in again on a listener
// that takes connections, and taking tickets.
#include "support/ClientAndServiceTest.h"
#include "support/UpdateSigner.h"

#include <gtest/gtest.h>

#include "platform/ProgramVersion.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <unistd.h>

#include <filesystem>

namespace {

using namespace tdv::test;

// The service's deployment, the client's deployment and the client's tdvInit.txt are all filled
// from this one constant, so that the two programs agree on it. FormNotice is shared in the same
// way by the two deployments.
const std::string KeyB = "C4187D2E9B60F35AA1D7";
const std::string FormNotice = "Tolvane Dovrel system test form";
const std::string DefaultScrambleKeyA = "5A3C91E7240BD86F1FA2";  // the client's, as its deployment names none

// SetUp leaves a running service that already demands an update. A test then calls publish before
// startClient, because the client meets that demand on its own and the mirror must hold the
// program by then.
class UpdateSystem : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(dir.file("service.ini"), referenceDeploymentText("127.0.0.1:1", KeyB, FormNotice));
        // Each listener asks for port 0, so the system picks free ports and no fixed number can
        // collide with another process. The real ports are read back from the service's output
        // below.
        service = std::make_unique<ChildProcess>(std::vector<std::string>{
            ClientAndServiceTest::serviceBinary, "--listen", "127.0.0.1:0", "--db", dir.file("service.db"),
            "--deployment", dir.file("service.ini"), "--add-member", "alice:right-pw", "--probe-listen",
            "127.0.0.1:0", "--mirror-listen", "127.0.0.1:0"});
        port = listeningPort(*service);
        ASSERT_NE(port, 0) << service->transcript();
        ASSERT_TRUE(service->waitFor("mirror listening on ")) << service->transcript();
        for (const auto& line : lines(service->output()))
            if (line.rfind("mirror listening on ", 0) == 0) mirrorPort = std::stoi(line.substr(line.rfind(':') + 1));
        ASSERT_NE(mirrorPort, 0);
        token = adminTokenBeside(dir.file("service.db"));
        ASSERT_TRUE(AdminClient(port, token).post("/admin/version", "Version=1.70&Forced=Yes&MinVersion=1.00"));
    }
    // GoogleTest runs this even when SetUp failed, so either process may still be null. The
    // transcripts are printed before the resets, which destroy the objects that hold them.
    void TearDown() override {
        if (HasFailure()) {
            if (client) std::cerr << client->transcript() << "\n";
            if (service) std::cerr << service->transcript() << "\n";
        }
        client.reset();
        service.reset();
    }

    // The new program: a script that notes its arguments.
    std::string newProgram() const {
        // The shell's printf repeats its format for each argument, so the file holds the argument
        // count and then every argument, each closed by a bar. Two arguments, an empty one and
        // "x", give "2||x|"; an empty argument thus stays visible.
        return "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + dir.file("started") + "'\n";
    }

    // The signature is passed apart from the program, so a test can upload a pair that does not
    // match. The service answers 200 for such a pair too, which leaves the refusal to the client.
    void publish(const std::string& program, const std::string& signature) {
        httplib::Client mirror("127.0.0.1", mirrorPort);
        auto r = mirror.Post("/admin/update", {{"X-Admin-Token", token}},
                             {{"program", program, "tolvane-dovrel", "application/octet-stream"},
                              {"updater", "updater", "TDupdater.exe", "application/octet-stream"},
                              {"signature", signature, "tolvane-dovrel.sig", "application/octet-stream"}});
        // The result is empty when no response came at all, so it is tested before the status is
        // read through it.
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
    }

    // The prompt accepts itself after 6 to 15 minutes of program time: under a second here.
    void startClient() {
        const std::string serviceHost = "127.0.0.1:" + std::to_string(port);
        // Written here rather than in advance because both ports are known only once the service
        // runs. UpdatePublicKey belongs to this fixture's signer, so signer.sign over the exact
        // program bytes is what the client accepts.
        writeFile(dir.file("client.ini"),
                  deploymentText({{"DefaultServiceHost", serviceHost},
                                  {"FallbackServiceAddress", "127.0.0.1"},
                                  {"UpdateMirrorHost", "127.0.0.1:" + std::to_string(mirrorPort)},
                                  {"UpdatePublicKey", signer.publicKeyHex()},
                                  {"ReplyNotice", "Tolvane Dovrel system test reply notice."},
                                  {"FormNotice", FormNotice},
                                  {"ScrambleKeyB", KeyB},
                                  {"GuestPassword", "Kestrel"},
                                  {"BrowserCommand", "/bin/true"}}));
        std::filesystem::create_directories(home);
        writeFile(home + "/tdvInit.txt", initFileText({.connType = "DSL",
                                                       .downloads = home + "/Downloads",
                                                       .shared = home + "/Shared",
                                                       .memberId = "alice",
                                                       .password = "right-pw",
                                                       .keyB = KeyB}));
        // The scale of 0.001 turns 6 minutes (360 s) into 0.36 s and 15 minutes (900 s) into 0.9
        // s.
        client = std::make_unique<ChildProcess>(
            std::vector<std::string>{ClientAndServiceTest::clientBinary, "--home", home, "--deployment",
                                     dir.file("client.ini"), "--echo-history", "--time-scale=0.001", "none"},
            clientEnvironment(dir.path()));
    }

    // Must stay the first member: home is initialised from it, and members are destroyed in
    // reverse order, so the directory object outlives both processes.
    TempDir dir;
    const std::string home = dir.file("home");
    UpdateSigner signer;
    std::unique_ptr<ChildProcess> service;
    std::unique_ptr<ChildProcess> client;
    int port = 0;
    int mirrorPort = 0;
    std::string token;  // the admin token the service made
};

// Whether something accepts TCP connections on 127.0.0.1:port.
bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed socket call skips the connect and yields false. A connection that succeeds is
    // enough to show an open listener; no data is sent.
    const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    if (fd >= 0) ::close(fd);
    return connected;
}

TEST_F(UpdateSystem, ARequiredUpdateLeftUnansweredStartsTheSignedProgramInPlaceOfTheClient) {
    const std::string program = newProgram();
    publish(program, signer.sign(program));
    startClient();
    ASSERT_TRUE(client->waitFor("You need to update to the latest version of Tolvane Dovrel."));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(dir.file("started")); }));
    // The count is 1 empty argument, 2 for --home, 2 for --deployment and 1 each for --time-scale
    // and --echo-history, 7 in all. The "none" from startClient is not passed on, and the order
    // differs from the one given there.
    EXPECT_EQ(readFile(dir.file("started")),
              "7||--home|" + home + "|--deployment|" + dir.file("client.ini") + "|--time-scale=0.001|--echo-history|")
        << "one empty argument, then the switches the client was started with";
    EXPECT_EQ(client->waitForExit(30000), 0) << "the new program ran in the client's process";
    EXPECT_EQ(readFile(home + "/tolvane.tmp"), program);
    EXPECT_EQ(readFile(home + "/TDupdater.exe"), "updater");
    EXPECT_NE(client->output().find("Update will commence after transfers have finished."), std::string::npos);
}

TEST_F(UpdateSystem, AProgramWhoseSignatureFailsIsDeletedAndTheClientGoesOn) {
    const std::string program = newProgram();
    // The signature comes from the right key but covers other bytes, so only the match between
    // signature and program fails.
    publish(program, signer.sign(program + "tampered"));
    startClient();
    ASSERT_TRUE(client->waitFor("The new version of Tolvane Dovrel failed its signature check and was deleted."));
    EXPECT_TRUE(client->running());
    EXPECT_FALSE(std::filesystem::exists(home + "/tolvane.tmp"));
    EXPECT_FALSE(std::filesystem::exists(home + "/tolvane.tmp.part"));
    // The script would have created this file, so its absence shows that the refused program was
    // not run.
    EXPECT_FALSE(std::filesystem::exists(dir.file("started")));
}

TEST_F(UpdateSystem, AfterAFailedCheckTheClientLogsInAgainOnAnOpenListenerAndTakesATicket) {
    const std::string program = newProgram();
    publish(program, signer.sign(program + "tampered"));
    startClient();
    ASSERT_TRUE(client->waitFor("The new version of Tolvane Dovrel failed its signature check and was deleted."));
    // The service stops asking for the update; the client may have started another attempt
    // meanwhile, which fails the same way.
    ASSERT_TRUE(AdminClient(port, token).post("/admin/version", std::string("Version=") + tdv::platform::ProgramVersion +
                                                                    "&Forced=No&MinVersion=1.00"));
    ASSERT_TRUE(client->waitFor("You are Logged in as alice"));
    EXPECT_TRUE(client->running());

    // The login announced a peer listener that is open.
    const auto logins = lines(AdminClient(port, token).get("/admin/requests?page=/stuff/tdv/MP3login.asp").value_or(""));
    ASSERT_FALSE(logins.empty());
    // The client may have logged in more than once, so the last login listed is the one examined.
    const std::string& last = logins.back();
    const std::size_t at = last.find("&Port=");
    ASSERT_NE(at, std::string::npos) << last;
    // The 6 skips "&Port=" itself. atoi stops at the first non-digit, so "&Port=4321&" gives 4321,
    // and it returns 0 when no digit follows, which the next assertion rejects.
    const int peerPort = std::atoi(last.c_str() + at + 6);
    ASSERT_GT(peerPort, 0) << last;
    EXPECT_TRUE(accepts(peerPort)) << last;

    // A ticket reaches the running client through its command channel.
    const std::string ticketPath = dir.file("gone.tdm");
    // Scrambled with the default key because client.ini sets only ScrambleKeyB. No sharer runs in
    // this test, so the proof that the ticket arrived is the client's message about it, not a
    // download.
    writeFile(ticketPath, downloadListTicket({{3, "gone"}}, DefaultScrambleKeyA));
    // The same home as the running client is what leads this process to hand its ticket over and
    // end, instead of staying up as a second client.
    ChildProcess second({ClientAndServiceTest::clientBinary, "--home", home, "--deployment", dir.file("client.ini"),
                         "--time-scale=0.001", ticketPath},
                        clientEnvironment(dir.path()));
    EXPECT_EQ(second.waitForExit(30000), 0) << second.transcript();
    EXPECT_TRUE(client->waitFor("User with the requested song has logged out!"));
    EXPECT_FALSE(std::filesystem::exists(home + "/tolvane.tmp"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("started")));
}

}  // namespace

int main(int argc, char** argv) { return tdv::test::clientAndServiceMain(argc, argv); }

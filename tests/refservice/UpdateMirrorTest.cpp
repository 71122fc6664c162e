// The update mirror: files taken by its admin page and served at the client's object
// names; the revision history page of the service; the program's mirror switch.
#include "ServiceFixture.h"
#include "refservice/Options.h"
#include "refservice/UpdateMirror.h"
#include "support/ChildProcess.h"
#include "support/ReferenceService.h"
#include "support/TempDir.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tdv::refservice::test {
namespace {

// Uploads files to a running mirror through its admin page and fetches them back at the paths the
// client asks for. An upload is a multipart form whose part names choose the file to replace; the
// token guards both the upload and the listing, while downloads need none. The fixture starts a
// fresh mirror for each test. The remaining tests cover the service's revision page, the parsing
// of the mirror's address, and the real program run as a child process.
const std::string Token = "mirror-test-token";
// The first path segment is a service host and port, and the object name follows. The space is
// already encoded here, so requests must send the path unchanged.
const std::string ProgramTarget = "/svc.example:8080/stuff/Tolvane%20Dovrel.exe";
const std::string SignatureTarget = ProgramTarget + ".sig";
const std::string UpdaterTarget = "/svc.example:8080/stuff/TDupdater.exe";

// Bytes of every value, past the service pages' 1 MiB body limit.
std::string bigFile(std::size_t size, int seed) {
    std::string bytes(size, '\0');
    // 7 is odd, so any 256 bytes in a row hold each value once, zero and line breaks included. The
    // seed shifts the start, so files differ: seed 1 gives 1, 8, 15.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed) % 256);
    return bytes;
}

class MirrorTest : public ::testing::Test {
protected:
    void SetUp() override { startMirror(MirrorConfig{}); }

    // Can be called again within a test to change the limits. The old mirror is destroyed first,
    // and the client is made anew because port 0 lets the system pick another free port. A failed
    // ASSERT here leaves this helper, not the calling test.
    void startMirror(MirrorConfig config) {
        mirror.reset();
        config.listenPort = 0;
        config.adminToken = Token;
        mirror = std::make_unique<UpdateMirror>(config);
        std::string error;
        ASSERT_TRUE(mirror->open(error)) << error;
        mirror->start();
        client = std::make_unique<httplib::Client>("127.0.0.1", mirror->port());
        client->set_url_encode(false);
    }

    // Tests of refused uploads pass a token of their own; the others rely on the default.
    httplib::Result upload(const httplib::MultipartFormDataItems& parts, const std::string& token = Token) {
        return client->Post("/admin/update", {{"X-Admin-Token", token}}, parts);
    }
    std::pair<int, std::string> get(const std::string& target) {
        auto r = client->Get(target.c_str());
        // No answer at all becomes status -1, so the comparison fails in the test instead of
        // reading a missing response.
        return r ? std::make_pair(r->status, r->body) : std::make_pair(-1, std::string());
    }

    // Members are destroyed in reverse order, so the client goes before the mirror it is connected
    // to.
    std::unique_ptr<UpdateMirror> mirror;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(MirrorTest, ServesWhatWasUploadedAtTheClientsObjectNames) {
    for (const auto& target : {ProgramTarget, SignatureTarget, UpdaterTarget})
        EXPECT_EQ(get(target).first, 404) << target << " before anything was stored";

    const std::string program = bigFile(3 * 1024 * 1024 + 17, 1);
    const std::string signature = bigFile(64, 2);
    const std::string updater = bigFile(1000, 3);
    // The part names decide where the bytes are served. The file names sent with them differ from
    // the served ones and have no effect.
    auto r = upload({{"program", program, "tolvane-dovrel", "application/octet-stream"},
                     {"updater", updater, "TDupdater.exe", "application/octet-stream"},
                     {"signature", signature, "tolvane-dovrel.sig", "application/octet-stream"}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->body, "program " + std::to_string(program.size()) + "\nupdater 1000\nsignature 64\n");

    EXPECT_EQ(get(ProgramTarget), std::make_pair(200, program));
    EXPECT_EQ(get(SignatureTarget), std::make_pair(200, signature));
    EXPECT_EQ(get(UpdaterTarget), std::make_pair(200, updater));
    // Any service host: the client puts its own there.
    EXPECT_EQ(get("/127.0.0.1:28080/stuff/TDupdater.exe"), std::make_pair(200, updater));
    // The path must have exactly one segment before "stuff" and end with the exact object name: no
    // host, two segments, a longer ending or lower case all give 404.
    for (const auto& target : {std::string("/stuff/TDupdater.exe"), std::string("/a/b/stuff/TDupdater.exe"),
                               std::string("/h/stuff/Tolvane%20Dovrel.exe.sig.x"), std::string("/h/stuff/tdupdater.exe")})
        EXPECT_EQ(get(target).first, 404) << target;

    // A later upload replaces only the parts it carries.
    r = upload({{"signature", "short", "s", "application/octet-stream"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(get(SignatureTarget), std::make_pair(200, std::string("short")));
    EXPECT_EQ(get(ProgramTarget).second, program);
    auto listed = client->Get("/admin/update", {{"X-Admin-Token", Token}});
    ASSERT_TRUE(listed);
    // The sizes show what was kept: the signature is now the 5 bytes of "short", and the other two
    // are as first uploaded.
    EXPECT_EQ(listed->body, "program " + std::to_string(program.size()) + "\nupdater 1000\nsignature 5\n");
}

TEST_F(MirrorTest, UploadsNeedTheTokenAndTheKnownParts) {
    auto r = upload({{"program", "p", "p", ""}}, "wrong-token");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    r = client->Post("/admin/update", {{"X-Admin-Token", Token}}, "program=p", "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << "not multipart";
    // The known part comes with an unknown one. The whole form must be checked before anything is
    // stored, or the program would be kept although the reply is 400.
    r = upload({{"program", "p", "p", ""}, {"config", "c", "c", ""}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_NE(r->body.find("config"), std::string::npos);
    r = upload({{"program", "p", "p", ""}, {"program", "q", "q", ""}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << "a part given twice";
    auto listed = client->Get("/admin/update");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->status, 403);

    // A refused upload stores nothing.
    EXPECT_EQ(get(ProgramTarget).first, 404);
    // A null pointer means that nothing has been stored for this file. Each refused upload that
    // used the form parts carried a program, so any partial storing would show here.
    EXPECT_EQ(mirror->file(MirrorFile::Program), nullptr);
}

TEST_F(MirrorTest, AnUploadOverTheLimitIsRefusedWhole) {
    MirrorConfig small;
    small.maxUploadBytes = 64 * 1024;
    startMirror(small);
    // 70 KiB is over the 64 KiB limit. The 60 KiB below leaves 4 KiB for the multipart headers and
    // boundaries, and shows that a refusal does not block later uploads.
    auto r = upload({{"program", bigFile(70 * 1024, 4), "p", "application/octet-stream"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
    EXPECT_EQ(mirror->file(MirrorFile::Program), nullptr);
    r = upload({{"program", bigFile(60 * 1024, 4), "p", "application/octet-stream"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

class RevisionHistoryTest : public ServiceFixture {};

TEST_F(RevisionHistoryTest, NamesTheAnnouncedVersion) {
    auto [status, page] = get("/stuff/TDV_Rev_History.html");
    EXPECT_EQ(status, 200);
    EXPECT_NE(page.find("<title>Tolvane Dovrel revision history</title>"), std::string::npos) << page;
    // The version decodes to "1.70<b>". The page must show the brackets as text, so the check
    // looks for their HTML escapes. Forced=Yes adds the note about a required update.
    admin("/admin/version", "Version=1.70%3Cb%3E&Forced=Yes&MinVersion=1.60");
    page = get("/stuff/TDV_Rev_History.html").second;
    EXPECT_NE(page.find("Current version: 1.70&lt;b&gt; (a required update)"), std::string::npos) << page;
    EXPECT_NE(page.find("Oldest version still allowed: 1.60"), std::string::npos) << page;
}

TEST(MirrorOptions, TheMirrorAddressIsASwitchOfItsOwn) {
    // Despite its name, this lookup answers "/h" to any question. The mirror's address keeps its
    // default all the same, so it is not taken from there.
    auto none = [](const std::string&) { return std::optional<std::string>("/h"); };
    auto d = parseOptions({}, none);
    ASSERT_TRUE(d.options);
    EXPECT_EQ(d.options->mirrorHost, "127.0.0.1");
    EXPECT_EQ(d.options->mirrorPort, 28081);
    // Tells a default address from one that was asked for, which the host and port alone cannot
    // show.
    EXPECT_FALSE(d.options->mirrorListenGiven);
    auto given = parseOptions({"--mirror-listen=0.0.0.0:0"}, none);
    ASSERT_TRUE(given.options) << given.error;
    EXPECT_EQ(given.options->mirrorHost, "0.0.0.0");
    EXPECT_EQ(given.options->mirrorPort, 0);
    EXPECT_TRUE(given.options->mirrorListenGiven);
    // No port at all, a port above 65535, and an empty host. Port 0, accepted above, asks the
    // system for a free port.
    for (const char* bad : {"28081", "h:70000", ":1"})
        EXPECT_FALSE(parseOptions({"--mirror-listen", bad}, none).options) << bad;
}

TEST(MirrorBinary, ReportsTheMirrorAfterThePagesAndServesItsUploads) {
    tdv::test::TempDir dir;
    // The file ends in a line break, but the uploads send the bare token, so the program must drop
    // the break when reading it.
    tdv::test::writeFile(dir.file("token"), Token + "\n");
    tdv::test::ChildProcess service({TDV_REFSERVICE_BINARY, "--listen", "127.0.0.1:0", "--db", dir.file("s.db"),
                                     "--admin-token-file", dir.file("token"), "--probe-listen", "127.0.0.1:0",
                                     "--mirror-listen", "127.0.0.1:0"});
    ASSERT_TRUE(service.waitFor("mirror listening on 127.0.0.1:", 1, 30000)) << service.transcript();
    const int httpPort = tdv::test::listeningPort(service);
    int mirrorPort = 0;
    // Finds the line that starts with this text and reads the number after its last colon. Without
    // such a line the port stays 0 and the next check fails.
    for (const auto& line : tdv::test::lines(service.output()))
        if (line.rfind("mirror listening on ", 0) == 0) mirrorPort = std::stoi(line.substr(line.rfind(':') + 1));
    ASSERT_GT(mirrorPort, 0);
    EXPECT_NE(mirrorPort, httpPort);

    httplib::Client cli("127.0.0.1", mirrorPort);
    cli.set_url_encode(false);
    auto r = cli.Post("/admin/update", {{"X-Admin-Token", Token}}, {{"updater", "U", "u", ""}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    auto got = cli.Get(UpdaterTarget.c_str());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->body, "U");
    service.stop();
    // Stopping has to end the program in an orderly way, with exit code 0, while the mirror is
    // running too.
    EXPECT_EQ(service.waitForExit(0), 0) << service.transcript();
}

}  // namespace
}  // namespace tdv::refservice::test

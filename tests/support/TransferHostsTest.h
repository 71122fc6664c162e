#pragma once
// Real clients on hosts of their own (network namespaces on a bridge) and the reference
// service on another host: programs' folders, deployments that agree on the banners and
// the ticket key, the web site's tickets as a browser on a host fetches them, and the
// hand-over of a ticket to a running windowed client.
#include "platform/RegistryStore.h"
#include "support/ClientAndServiceTest.h"
#include "support/TestFiles.h"
#include "support/TestNetwork.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tdv::test {

constexpr int ServiceHost = 0;
constexpr int UploaderHost = 1;
constexpr int DownloaderHost = 2;
constexpr int ProbedPort = 7701;  // the one port the probe server offers
constexpr const char* TransferTimeScale = "0.01";

// Both banners and the ticket key are the deployment's; the tests name them, so that a
// scripted peer speaks exactly what the clients expect.
constexpr const char* TestCurrentBanner = "TOLVANE DOVREL test build (c) 2000 Tolvane";
constexpr const char* TestOlderBanner = "TOLVANE DOVREL MP3 1.03 (c) 1999 Tolvane";
constexpr const char* TestScrambleKeyA = "3B7E05C9D1248AF60E5D";

inline std::uintmax_t sizeOf(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

struct TransferHostsSetup {
    int hosts = 3;
    std::vector<std::string> members{"alice:right-pw", "bob:bob-pw"};  // id:password at the service
};

class TransferHostsTest : public ClientAndServiceTest {
protected:
    explicit TransferHostsTest(TransferHostsSetup layout = {})
        : ClientAndServiceTest({.keyB = "C4187D2E9B60F35AA1D7",
                                .formNotice = "Tolvane Dovrel transfer test form",
                                .timeScale = TransferTimeScale}),
          net("tdvxfer", layout.hosts),
          members_(std::move(layout.members)) {}

    void SetUp() override {
        if (!net.ready()) GTEST_SKIP() << "clients on hosts of their own need network namespaces: " << net.whyNot();
        root = std::filesystem::canonical(dir.path()).string();
        startServiceOnHost();
    }

    void TearDown() override {
        if (HasFailure()) {
            if (uploader) std::cerr << uploader->transcript() << "\n";
            if (downloader) std::cerr << downloader->transcript() << "\n";
        }
        downloader.reset();
        uploader.reset();
        ClientAndServiceTest::TearDown();
    }

    std::string serviceAddress() const { return net.address(ServiceHost) + ":" + std::to_string(port); }

    // A deployment pointed at `serviceHost`, with the test's banners and ticket key.
    std::string transferDeployment(const std::string& serviceHost, const std::string& probe = "127.0.0.1:1",
                                   const std::string& browserCommand = "/bin/true") const {
        return referenceDeploymentText(serviceHost, setup().keyB, setup().formNotice, probe,
                                       browserCommand) +
               "CurrentBanner=" + TestCurrentBanner + "\nOlderBanner=" + TestOlderBanner +
               "\nScrambleKeyA=" + TestScrambleKeyA + "\n";
    }

    void startServiceOnHost() {
        writeFile(dir.file("service.ini"), transferDeployment("127.0.0.1:1"));
        std::vector<std::string> argv{serviceBinary,  "--listen",
                                      net.address(ServiceHost) + ":0", "--db",
                                      dir.file("service.db"), "--deployment",
                                      dir.file("service.ini"), "--probe-listen",
                                      net.address(ServiceHost) + ":0", "--probe-ports",
                                      std::to_string(ProbedPort)};
        for (const std::string& member : members_) {
            argv.push_back("--add-member");
            argv.push_back(member);
        }
        service = std::make_unique<ChildProcess>(net.inside(ServiceHost, argv));
        port = listeningPort(*service);
        ASSERT_NE(port, 0);
        probeHost = reportedAddress(*service, "probe listening on ");
        ASSERT_FALSE(probeHost.empty()) << service->transcript();
    }

    // A client's program folder under the test's folder, with its first-run init file.
    std::string prepareHome(const std::string& name, const std::string& member, const std::string& password) {
        const std::string home = root + "/" + name;
        prepareProgramFolder(home, member, password);
        return home;
    }

    // The client on `host` with its own deployment; `reachable` false points its port
    // probe at a port where nothing answers, so it reports itself behind a firewall.
    std::vector<std::string> clientArgv(int host, const std::string& home, bool reachable,
                                        const std::vector<std::string>& extra) {
        const std::string ini = home + "/client.ini";
        writeFile(ini, transferDeployment(serviceAddress(), reachable ? probeHost : "127.0.0.1:1"));
        std::vector<std::string> argv{clientBinary, "--home", home, "--deployment", ini, "--echo-history",
                                      std::string("--time-scale=") + TransferTimeScale};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return net.inside(host, argv);
    }

    // alice's folder with her settings already saved, as after a first run whose options
    // she set to `simulX` transfers at a time; she shares `song`.
    void prepareSavedSharer(const std::string& simulX) {
        uploaderHome = root + "/alice";
        std::filesystem::create_directories(uploaderHome + "/Shared");
        std::filesystem::create_directories(uploaderHome + "/Downloads");
        writeFile(uploaderHome + "/Shared/song.mp3", song);
        tdv::platform::RegistryKey key(uploaderHome + "/registry", "Software\\Tolvane\\Dovrel");
        ASSERT_TRUE(key.create() && key.open());
        // The stored password: its bytes scrambled with key B, as decimals joined by ",".
        std::string storedPassword;
        for (unsigned char c : scrambled("right-pw", setup().keyB))
            storedPassword += (storedPassword.empty() ? "" : ",") + std::to_string(c);
        ASSERT_TRUE(key.setAll({{"ConnType", "DSL"},
                                {"DloadDir", uploaderHome + "/Downloads"},
                                {"UloadDir", uploaderHome + "/Shared"},
                                {"TolverID", "alice"},
                                {"TolverPW", storedPassword},
                                {"AlwaysAsk", "0"},
                                {"ShareAll", "0"},
                                {"SimulX", simulX}}));
    }

    // The sharing member alice, without windows; on her first start she shares `song` as
    // `sharedName`.
    void startUploader(bool reachable, const std::string& sharedName = "song.mp3") {
        if (uploaderHome.empty()) {
            uploaderHome = prepareHome("alice", "alice", "right-pw");
            writeFile(uploaderHome + "/Shared/" + sharedName, song);
        }
        std::vector<std::string> extra = uploaderSwitches;
        extra.insert(extra.end(), {"--headless", "none"});
        auto argv = clientArgv(UploaderHost, uploaderHome, reachable, extra);
        uploader = std::make_unique<ChildProcess>(argv, clientEnvironment(uploaderHome + "/env"));
        ASSERT_TRUE(uploader->waitFor("You are Logged in as alice"));
        ASSERT_TRUE(uploader->waitFor("You are Sharing 1 File"));
    }

    // A windowed client (offscreen, or on the X display `onDisplay`), so that it takes
    // tickets, logged in as `member` from its folder `home`.
    std::unique_ptr<ChildProcess> startWindowed(int host, const std::string& home, const std::string& member,
                                                const std::string& onDisplay = {}) {
        auto env = clientEnvironment(home + "/env");
        if (!onDisplay.empty()) {
            env.push_back("QT_QPA_PLATFORM=xcb");
            env.push_back("DISPLAY=" + onDisplay);
        }
        auto client = std::make_unique<ChildProcess>(clientArgv(host, home, true, {"none"}), env);
        EXPECT_TRUE(client->waitFor("You are Logged in as " + member));
        return client;
    }

    // The downloading member bob.
    void startDownloader(const std::string& onDisplay = {}) {
        downloaderHome = prepareHome("bob", "bob", "bob-pw");
        downloader = startWindowed(DownloaderHost, downloaderHome, "bob", onDisplay);
        ASSERT_FALSE(HasFailure());
    }

    // Runs `f` on a thread that has joined the host's network namespace, as a program on that
    // host would; sockets made there stay on that host when used from other threads.
    template <class F>
    void onHost(int host, F f) {
        if (!net.runInside(host, f)) ADD_FAILURE() << "cannot join " << net.name(host);
    }

    // The ticket of the web site's download link for `term`, fetched from `fromHost`;
    // empty when none came within the bound.
    std::string ticketFromWebSite(const std::string& term, int fromHost = DownloaderHost) {
        std::string ticket;
        onHost(fromHost, [&] {
            httplib::Client site(net.address(ServiceHost), port);
            site.set_connection_timeout(5);
            // The sharer's list reaches the service a moment after its login, and a new
            // list replaces the links of the one before.
            eventually([&] {
                auto page = site.Get("/stuff/mp3search.asp?Search=" + term);
                if (!page || page->status != 200) return false;
                const std::size_t at = page->body.find("href=\"/stuff/mp3ticket.asp");
                if (at == std::string::npos) return false;
                const std::size_t from = at + 6;
                auto reply = site.Get(unescapeHtml(page->body.substr(from, page->body.find('"', from) - from)));
                if (!reply || reply->status != 200 ||
                    reply->get_header_value("Content-Type") != "application/x-tolvane-ticket")
                    return false;
                ticket = reply->body;
                return true;
            });
        });
        return ticket;
    }

    // Hands a ticket to the client running on `host` from `home` as the desktop would: a
    // second instance started with the ticket's path. It ends once the ticket is taken,
    // which is after any prompt the ticket brings up has been answered.
    std::unique_ptr<ChildProcess> offerTicket(const std::string& ticket, int host, const std::string& home) {
        const std::string path = root + "/ticket" + std::to_string(++tickets) + ".tdm";
        writeFile(path, ticket);
        return std::make_unique<ChildProcess>(clientArgv(host, home, true, {path}), clientEnvironment(home + "/env"));
    }
    std::unique_ptr<ChildProcess> offerTicket(const std::string& ticket) {
        return offerTicket(ticket, DownloaderHost, downloaderHome);
    }
    void handTicket(const std::string& ticket, int host, const std::string& home) {
        auto second = offerTicket(ticket, host, home);
        ASSERT_EQ(second->waitForExit(30000), 0) << second->transcript();
    }
    void handTicket(const std::string& ticket) { handTicket(ticket, DownloaderHost, downloaderHome); }

    // An administration page of the service, asked from its own host's loopback; empty when it did not answer 200.
    std::string adminPage(const std::string& path) {
        std::string body;
        onHost(ServiceHost, [&] {
            httplib::Client cli(net.address(ServiceHost), port);
            cli.set_connection_timeout(5);
            cli.set_interface("lo");  // the administration pages answer loopback peers only
            auto res = cli.Get(path, {{"X-Admin-Token", adminToken()}});
            if (res && res->status == 200) body = res->body;
        });
        return body;
    }
    // The service's log lines of one client page.
    std::vector<std::string> requestsTo(const std::string& page) {
        return lines(adminPage("/admin/requests?page=" + page));
    }

    // Runs a command on a host; true when it ended with status 0.
    bool runOn(int host, const std::vector<std::string>& argv) {
        ChildProcess command(net.inside(host, argv));
        return command.waitForExit(30000) == 0;
    }

    std::string downloaded() const { return downloaderHome + "/Downloads/song.mp3"; }
    std::uintmax_t downloadedSize() const { return sizeOf(downloaded()); }

    // True once the downloaded file holds as many bytes as the song.
    bool downloadComplete(int boundMs = 120000) const {
        return eventually([&] { return downloadedSize() == song.size(); }, boundMs);
    }

    TestNetwork net;
    // Declared before the clients: a client on it ends before its display does.
    std::unique_ptr<XvfbDisplay> display;
    std::string root, probeHost, uploaderHome, downloaderHome;
    std::string song = mpeg1Layer3Header() + patterned(50 * 1000 * 1000 - 4);
    std::unique_ptr<ChildProcess> uploader, downloader;
    std::vector<std::string> uploaderSwitches;  // given to the sharer before its own
    int tickets = 0;

private:
    std::vector<std::string> members_;
};

}  // namespace tdv::test

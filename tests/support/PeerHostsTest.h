#pragma once
// A fixture for two real clients on hosts of their own (network namespaces on a bridge)
// and the reference service on a third, with the members alice (the sharer) and bob (the
// downloader). Needs root for the namespaces; skips with a clear message otherwise.
#include "support/ClientAndServiceTest.h"
#include "support/TestNetwork.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tdv::test {

class PeerHostsTest : public ClientAndServiceTest {
protected:
    static constexpr int ServiceHost = 0;
    static constexpr int UploaderHost = 1;
    static constexpr int DownloaderHost = 2;
    static constexpr int ProbedPort = 7701;  // the one port the probe server offers
    static constexpr const char* TimeScale = "0.01";

    PeerHostsTest(ClientAndServiceSetup setup, const std::string& networkName)
        : ClientAndServiceTest(std::move(setup)), net(networkName, 3) {}

    void SetUp() override {
        if (!net.ready()) GTEST_SKIP() << "two clients on hosts of their own need network namespaces: " << net.whyNot();
        root = std::filesystem::canonical(dir.path()).string();
        startServiceOnHost();
    }

    // The clients end here, before anything the derived fixture holds (a display they
    // run on) goes.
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

    // A client program folder at `home`, with its first-run init file for `member`.
    std::string prepareHome(const std::string& home, const std::string& member, const std::string& password) {
        std::filesystem::create_directories(home + "/Shared");
        std::filesystem::create_directories(home + "/Downloads");
        writeFile(home + "/tdvInit.txt", initFileText({.connType = "DSL",
                                                       .downloads = home + "/Downloads",
                                                       .shared = home + "/Shared",
                                                       .memberId = member,
                                                       .password = password,
                                                       .keyB = setup().keyB}));
        return home;
    }

    // A client's deployment; `reachable` false points its port probe at a port where
    // nothing answers, so it reports itself behind a firewall.
    std::string clientDeployment(bool reachable, const std::string& browserCommand = "/bin/true") const {
        return referenceDeploymentText(serviceAddress(), setup().keyB, setup().adminToken, setup().formNotice,
                                       reachable ? probeHost : "127.0.0.1:1", browserCommand);
    }

    // The client on `host` with its program folder `home` and a deployment of its own there.
    std::vector<std::string> clientArgv(int host, const std::string& home, bool reachable,
                                        const std::vector<std::string>& extra) {
        const std::string ini = home + "/client.ini";
        writeFile(ini, clientDeployment(reachable));
        std::vector<std::string> argv{clientBinary, "--home", home, "--deployment", ini, "--echo-history",
                                      std::string("--time-scale=") + TimeScale};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return net.inside(host, argv);
    }

    // alice without windows; on her first start she shares `bytes` as `sharedName`.
    void startUploader(bool reachable, const std::string& sharedName, const std::string& bytes) {
        if (uploaderHome.empty()) {
            uploaderHome = prepareHome(root + "/alice", "alice", "right-pw");
            writeFile(uploaderHome + "/Shared/" + sharedName, bytes);
        }
        auto argv = clientArgv(UploaderHost, uploaderHome, reachable, {"--headless", "none"});
        uploader = std::make_unique<ChildProcess>(argv, clientEnvironment(uploaderHome + "/env"));
        ASSERT_TRUE(uploader->waitFor("You are Logged in as alice"));
        ASSERT_TRUE(uploader->waitFor("You are Sharing 1 Files"));
    }

    // Runs `f` on a thread that has joined the host's network namespace, as a program there would.
    template <class F>
    void onHost(int host, F f) {
        std::thread t([&] {
            const int fd = ::open(("/run/netns/" + net.name(host)).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
                ADD_FAILURE() << "cannot join " << net.name(host);
                if (fd >= 0) ::close(fd);
                return;
            }
            ::close(fd);
            f();
        });
        t.join();
    }

    // An administration page of the service, asked from its own host's loopback; empty when it did not answer 200.
    std::string adminPage(const std::string& path) {
        std::string body;
        onHost(ServiceHost, [&] {
            httplib::Client cli(net.address(ServiceHost), port);
            cli.set_connection_timeout(5);
            cli.set_interface("lo");  // the administration pages answer loopback peers only
            auto res = cli.Get(path, {{"X-Admin-Token", setup().adminToken}});
            if (res && res->status == 200) body = res->body;
        });
        return body;
    }
    // The service's log lines of one page: "<seq> <member-or-dash> <query-or-body>".
    std::vector<std::string> requestsTo(const std::string& page) {
        return lines(adminPage("/admin/requests?page=" + page));
    }

    TestNetwork net;
    std::string root, probeHost, uploaderHome;
    std::unique_ptr<ChildProcess> uploader, downloader;

private:
    void startServiceOnHost() {
        writeFile(dir.file("service.ini"), deploymentText("127.0.0.1:1"));
        service = std::make_unique<ChildProcess>(net.inside(
            ServiceHost, {serviceBinary, "--listen", net.address(ServiceHost) + ":0", "--db", dir.file("service.db"),
                          "--deployment", dir.file("service.ini"), "--add-member", "alice:right-pw", "--add-member",
                          "bob:bob-pw", "--probe-listen", net.address(ServiceHost) + ":0", "--probe-ports",
                          std::to_string(ProbedPort)}));
        port = listeningPort(*service);
        ASSERT_NE(port, 0);
        const std::string marker = "probe listening on ";
        ASSERT_TRUE(service->waitFor(marker));
        const std::string out = service->output();
        const std::size_t at = out.find(marker) + marker.size();
        probeHost = out.substr(at, out.find('\n', at) - at);
    }
};

}  // namespace tdv::test

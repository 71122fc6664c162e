#pragma once
// A fixture for tests that run the client binary against the reference service
// binary on loopback; the binaries' paths come after the GoogleTest options.
#include "support/ChildProcess.h"
#include "support/ReferenceService.h"
#include "support/SystemTestKit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

namespace tdv::test {

struct ClientAndServiceSetup {
    std::string keyB;        // ScrambleKeyB of both deployments
    std::string formNotice;  // FormNotice of both deployments
    std::string timeScale;   // the client's --time-scale
};

class ClientAndServiceTest : public ::testing::Test {
public:
    inline static std::string clientBinary;
    inline static std::string serviceBinary;

protected:
    explicit ClientAndServiceTest(ClientAndServiceSetup setup) : setup_(std::move(setup)) {}

    void TearDown() override {
        if (HasFailure()) {
            if (client) std::cerr << client->transcript() << "\n";
            if (service) std::cerr << service->transcript() << "\n";
        }
        client.reset();
        service.reset();
    }

    std::string deploymentText(const std::string& serviceHost) const {
        return referenceDeploymentText(serviceHost, setup_.keyB, setup_.formNotice);
    }

    // Starts the service with the member alice:right-pw; `port` is where it listens.
    void startService(const std::string& listen = "127.0.0.1:0") {
        writeFile(dir.file("service.ini"), deploymentText("127.0.0.1:1"));
        service = startReferenceService(serviceBinary, listen, dir.file("service.db"), dir.file("service.ini"),
                                        "alice:right-pw");
        port = listeningPort(*service);
        ASSERT_NE(port, 0);
    }

    // Starts a client with its program folder `home`, pointed at the service; `extra`
    // switches come before the argument "none".
    std::unique_ptr<ChildProcess> launchClient(const std::string& home, const std::vector<std::string>& extra = {}) {
        writeFile(dir.file("client.ini"), deploymentText("127.0.0.1:" + std::to_string(port)));
        std::vector<std::string> argv{clientBinary, "--home", home, "--deployment", dir.file("client.ini"),
                                      "--echo-history", "--time-scale=" + setup_.timeScale};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back("none");
        return std::make_unique<ChildProcess>(argv, clientEnvironment(dir.path()));
    }
    void startClient(const std::string& home) { client = launchClient(home); }

    // A client's program folder with its Shared and Downloads folders and the first-run init
    // file that logs in as `member`.
    void prepareProgramFolder(const std::string& home, const std::string& member, const std::string& password) const {
        std::filesystem::create_directories(home + "/Shared");
        std::filesystem::create_directories(home + "/Downloads");
        writeFile(home + "/tdvInit.txt", initFileText({.connType = "DSL",
                                                       .downloads = home + "/Downloads",
                                                       .shared = home + "/Shared",
                                                       .memberId = member,
                                                       .password = password,
                                                       .keyB = setup_.keyB}));
    }

    // The token the service made beside its database (dir's service.db) at its start.
    std::string adminToken() const { return adminTokenBeside(dir.file("service.db")); }
    AdminClient admin() const { return AdminClient(port, adminToken()); }

    const ClientAndServiceSetup& setup() const { return setup_; }

    TempDir dir;
    std::unique_ptr<ChildProcess> service;
    std::unique_ptr<ChildProcess> client;
    int port = 0;

private:
    ClientAndServiceSetup setup_;
};

// main() of a client-and-service test binary: [gtest options] CLIENT REFSERVICE.
inline int clientAndServiceMain(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc >= 3) {
        ClientAndServiceTest::clientBinary = argv[1];
        ClientAndServiceTest::serviceBinary = argv[2];
    }
    // Listing the cases (CTest's discovery) needs no binaries.
    const bool listing = GTEST_FLAG_GET(list_tests);
    if (!listing && (ClientAndServiceTest::clientBinary.empty() || ClientAndServiceTest::serviceBinary.empty())) {
        std::fprintf(stderr, "usage: %s [gtest options] CLIENT REFSERVICE\n", argv[0]);
        return 2;
    }
    return RUN_ALL_TESTS();
}

}  // namespace tdv::test

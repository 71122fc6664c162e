#pragma once
// A fixture for tests that run the client binary against the reference service
// binary on loopback; the binaries' paths come after the GoogleTest options.
#include "support/ChildProcess.h"
#include "support/ReferenceService.h"
#include "support/SystemTestKit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

namespace tdv::test {

struct ClientAndServiceSetup {
    std::string adminToken;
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
        return referenceDeploymentText(serviceHost, setup_.keyB, setup_.adminToken, setup_.formNotice);
    }

    // Starts the service with the member alice:right-pw; `port` is where it listens.
    void startService(const std::string& listen = "127.0.0.1:0") {
        writeFile(dir.file("service.ini"), deploymentText("127.0.0.1:1"));
        service = startReferenceService(serviceBinary, listen, dir.file("service.db"), dir.file("service.ini"),
                                        "alice:right-pw");
        port = listeningPort(*service);
        ASSERT_NE(port, 0);
    }

    // Starts the client with its program folder `home`, pointed at the service.
    void startClient(const std::string& home) {
        writeFile(dir.file("client.ini"), deploymentText("127.0.0.1:" + std::to_string(port)));
        client = std::make_unique<ChildProcess>(
            std::vector<std::string>{clientBinary, "--home", home, "--deployment", dir.file("client.ini"),
                                     "--echo-history", "--time-scale=" + setup_.timeScale, "none"},
            clientEnvironment(dir.path()));
    }

    AdminClient admin() const { return AdminClient(port, setup_.adminToken); }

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

// The client without windows (--headless) against the reference service binary: it
// logs in and shares, never runs twice on one home, and a termination signal ends it
// as Exit does, with a logout.
#include "support/ClientAndServiceTest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace {

using namespace tdv::test;

class HeadlessSystem : public ClientAndServiceTest {
protected:
    HeadlessSystem()
        : ClientAndServiceTest({.keyB = "C4187D2E9B60F35AA1D7",
                                .formNotice = "Tolvane Dovrel headless test form",
                                .timeScale = "0.01"}) {}

    void SetUp() override {
        startService();
        home = dir.file("home");
        std::filesystem::create_directories(home + "/Shared");
        writeFile(home + "/tdvInit.txt", initFileText({.connType = "DSL",
                                                       .downloads = home + "/Downloads",
                                                       .shared = home + "/Shared",
                                                       .memberId = "alice",
                                                       .password = "right-pw",
                                                       .keyB = setup().keyB}));
    }

    std::vector<std::string> sessions() { return lines(admin().get("/admin/sessions").value_or("")); }

    std::string home;
};

TEST_F(HeadlessSystem, SharesWithoutWindowsRunsOncePerHomeAndLogsOutOnSigterm) {
    client = launchClient(home, {"--headless"});
    ASSERT_TRUE(client->waitFor("You are Logged in as alice"));
    ASSERT_TRUE(client->waitFor("You are Sharing 0 Files"));
    ASSERT_EQ(sessions().size(), 1u);

    // A second headless client on the same home refuses to run; the first goes on.
    auto second = launchClient(home, {"--headless"});
    const auto status = second->waitForExit(30000);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    EXPECT_NE(second->errors().find("a headless client already runs on"), std::string::npos) << second->errors();
    EXPECT_TRUE(client->running());

    client->signal(SIGTERM);
    const auto ended = client->waitForExit(30000);
    ASSERT_TRUE(ended.has_value()) << "SIGTERM did not end the headless client";
    EXPECT_EQ(*ended, 0);
    auto s = sessions();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].substr(s[0].size() - 4), " out") << "the session was logged out at the service";
}

}  // namespace

int main(int argc, char** argv) { return tdv::test::clientAndServiceMain(argc, argv); }

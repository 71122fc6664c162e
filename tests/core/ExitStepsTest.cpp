/*
 * Runs runExitSteps against a recording double and compares the names of the steps it called, in
 * order. The flag argument picks between two sequences: true includes Logout and DestroyNapster,
 * false leaves both out. Whole vectors are compared, so an extra, missing or swapped step fails a
 * test.
 */
#include "core/Startup.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tdv::core {
namespace {

class RecordedSteps : public ExitSteps {
public:
    void logout() override {
        // The name is recorded before the throw, so a failed logout still shows up in the list.
        ran.push_back("Logout");
        if (logoutFails) throw std::runtime_error("foo");
    }
    void closeCommandChannel() override { ran.push_back("CloseCommandChannel"); }
    void closePeerListener() override { ran.push_back("ClosePeerListener"); }
    void endConnections() override { ran.push_back("EndConnections"); }
    void destroyNapster() override { ran.push_back("DestroyNapster"); }
    void endDownloads() override { ran.push_back("EndDownloads"); }

    std::vector<std::string> ran;
    bool logoutFails = false;
};

TEST(ExitStepsTest, TrayExitRunsAllInOrder) {
    RecordedSteps steps;
    runExitSteps(steps, true);
    EXPECT_EQ(steps.ran,
              (std::vector<std::string>{"EndDownloads", "Logout", "CloseCommandChannel", "ClosePeerListener", "EndConnections", "DestroyNapster"}));
}

TEST(ExitStepsTest, EndOfTheMessageLoopEndsTheDownloadsAndClosesTheSockets) {
    RecordedSteps steps;
    runExitSteps(steps, false);
    EXPECT_EQ(steps.ran, (std::vector<std::string>{"EndDownloads", "CloseCommandChannel", "ClosePeerListener", "EndConnections"}));
}

TEST(ExitStepsTest, FailingLogoutDoesNotKeepTheSocketsOpen) {
    RecordedSteps steps;
    steps.logoutFails = true;
    // runExitSteps has to swallow the exception from logout; otherwise it would end the test here,
    // before the later steps ran.
    runExitSteps(steps, true);
    EXPECT_EQ(steps.ran, (std::vector<std::string>{"EndDownloads", "Logout", "CloseCommandChannel",
                                                   "ClosePeerListener", "EndConnections", "DestroyNapster"}));
}

}  // namespace
}  // namespace tdv::core

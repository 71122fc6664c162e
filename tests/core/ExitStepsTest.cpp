#include "core/CommandChannel.h"
#include "core/Startup.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tdv::core {
namespace {

class ExitStepsTest : public testing::Test {
protected:
    void SetUp() override {
        setExitStep(ExitStep::Logout, [this] { ran.push_back("Logout"); });
        setExitStep(ExitStep::CloseCommandChannel, [this] { ran.push_back("CloseCommandChannel"); });
        setExitStep(ExitStep::ClosePeerListener, [this] { ran.push_back("ClosePeerListener"); });
        setExitStep(ExitStep::DestroyNapster, [this] { ran.push_back("DestroyNapster"); });
    }
    void TearDown() override {
        setExitStep(ExitStep::Logout, {});
        setExitStep(ExitStep::CloseCommandChannel, closeCommandServer);
        setExitStep(ExitStep::ClosePeerListener, {});
        setExitStep(ExitStep::DestroyNapster, {});
    }
    std::vector<std::string> ran;
};

TEST_F(ExitStepsTest, TrayExitRunsAllFourInOrder) {
    runExitSteps(true);
    EXPECT_EQ(ran, (std::vector<std::string>{"Logout", "CloseCommandChannel", "ClosePeerListener", "DestroyNapster"}));
}

TEST_F(ExitStepsTest, EndOfTheMessageLoopOnlyClosesTheSockets) {
    runExitSteps(false);
    EXPECT_EQ(ran, (std::vector<std::string>{"CloseCommandChannel", "ClosePeerListener"}));
}

TEST_F(ExitStepsTest, FailingLogoutDoesNotKeepTheSocketsOpen) {
    setExitStep(ExitStep::Logout, [] { throw std::runtime_error("foo"); });
    runExitSteps(true);
    EXPECT_EQ(ran, (std::vector<std::string>{"CloseCommandChannel", "ClosePeerListener", "DestroyNapster"}));
}

TEST_F(ExitStepsTest, UnregisteredStepsAreSkipped) {
    setExitStep(ExitStep::ClosePeerListener, {});
    runExitSteps(false);
    EXPECT_EQ(ran, std::vector<std::string>{"CloseCommandChannel"});
}

}  // namespace
}  // namespace tdv::core

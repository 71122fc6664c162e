/*
 * Runs short shell programs as children and checks what waiting for them reports: the exit code,
 * the CPU time, and -1 when there was no normal exit. A child is started first and waited for
 * afterwards, and waiting after a failed start still returns. The last test looks up program names
 * on PATH.
 */
#include "platform/ProcessUsage.h"

#include <gtest/gtest.h>

#include <string>

namespace tdv::platform {
namespace {

TEST(ProcessUsageTest, AChildsExitCodeAndItsOwnCpuTimeComeBack) {
    ChildProgram busy;
    // About a tenth of a second of CPU in the child, none in this process.
    ASSERT_TRUE(busy.start({"sh", "-c", "i=0; while [ $i -lt 200000 ]; do i=$((i+1)); done; exit 3"}));
    const double before = processCpuSeconds();
    const ChildProgram::Exit exit = busy.wait();
    EXPECT_EQ(exit.status, 3);
    EXPECT_GT(exit.cpuSeconds, 0.01);
    // The difference covers just the wait, so a wait that spun in a loop would show up here.
    EXPECT_LT(processCpuSeconds() - before, exit.cpuSeconds) << "waiting costs this process nothing";

    ChildProgram quick;
    ASSERT_TRUE(quick.start({"sh", "-c", "exit 0"}));
    const ChildProgram::Exit second = quick.wait();
    EXPECT_EQ(second.status, 0);
    EXPECT_LT(second.cpuSeconds, exit.cpuSeconds) << "only the waited-for child's own time, not all children's";
}

TEST(ProcessUsageTest, AChildKilledBySignalOrNotStartedIsTold) {
    ChildProgram killed;
    // The shell expands $$ to its own process id, so it kills itself and has no exit code to give.
    ASSERT_TRUE(killed.start({"sh", "-c", "kill -9 $$"}));
    EXPECT_EQ(killed.wait().status, -1);

    ChildProgram missing;
    EXPECT_FALSE(missing.start({"tdv-no-such-program-here"}));
    EXPECT_EQ(missing.wait().status, -1);
    EXPECT_FALSE(missing.start({}));
}

TEST(ProcessUsageTest, ProgramsAreFoundOnPathOnly) {
    const auto sh = findOnPath("sh");
    ASSERT_TRUE(sh.has_value());
    EXPECT_EQ(sh->back(), 'h');
    // A slash at position 0 means the result is an absolute path.
    EXPECT_EQ(sh->find('/'), 0u) << *sh;
    EXPECT_FALSE(findOnPath("tdv-no-such-program-here").has_value());
}

}  // namespace
}  // namespace tdv::platform

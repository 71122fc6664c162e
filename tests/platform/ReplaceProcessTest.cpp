#include "platform/FileMode.h"
#include "platform/Files.h"
#include "platform/ReplaceProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tdv::platform {
namespace {

// Gives the permission bits without the file type, or 0 when the path cannot be examined.
mode_t modeOf(const std::string& path) {
    struct stat sb {};
    return ::stat(path.c_str(), &sb) == 0 ? (sb.st_mode & 07777) : 0;
}

TEST(ReplaceProcessTest, TheNewProgramRunsInPlaceOfTheProcessWithOneEmptyArgument) {
    test::TempDir dir;
    const std::string program = dir.file("tolvane.tmp");
    const std::string record = dir.file("arguments");
    // The script records its argument count, first argument and own name, so one empty argument
    // gives 1, nothing, and the program's path between the bars.
    ASSERT_TRUE(writeFileAtomic(program, "#!/bin/sh\nprintf '%s|%s|%s' \"$#\" \"$1\" \"$0\" > '" + record + "'\n"));
    ASSERT_TRUE(makeExecutable(program));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        replaceProcess(program);
        ::_exit(127);  // only when it could not start
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(record).value_or("<not started>"), "1||" + program);
}

TEST(ReplaceProcessTest, TheSwitchesPassedOnFollowTheEmptyArgument) {
    test::TempDir dir;
    const std::string program = dir.file("tolvane.tmp");
    const std::string record = dir.file("arguments");
    ASSERT_TRUE(writeFileAtomic(program, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + record + "'\n"));
    ASSERT_TRUE(makeExecutable(program));
    const std::vector<std::string> passedOn{"--home", "/a home", "--time-scale=0.001", "--echo-history"};

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        replaceProcess(program, passedOn);
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(record).value_or("<not started>"), "5||--home|/a home|--time-scale=0.001|--echo-history|");
}

TEST(ReplaceProcessTest, MoreArgumentsThanARestartPassesOnAreRefused) {
    test::TempDir dir;
    const std::string program = dir.file("tolvane.tmp");
    ASSERT_TRUE(writeFileAtomic(program, "#!/bin/sh\nexit 0\n"));
    ASSERT_TRUE(makeExecutable(program));
    EXPECT_FALSE(replaceProcess(program, std::vector<std::string>(MaxPassedOnArguments + 1, "--echo-history")));
}

TEST(ReplaceProcessTest, AProgramThatCannotStartLeavesThisProcessGoingOn) {
    test::TempDir dir;
    const std::string notExecutable = dir.file("not-executable");
    // Mode 0600 has no execute bit at all, and without one even root cannot start the file.
    ASSERT_TRUE(writeFileAtomic(notExecutable, "#!/bin/sh\nexit 0\n", 0600));
    for (const std::string& path : {notExecutable, dir.file("missing"), dir.path(), std::string()})
        EXPECT_FALSE(replaceProcess(path)) << path;
}

TEST(FileModeTest, ExecutableIsForTheOwnerOnly) {
    test::TempDir dir;
    const std::string file = dir.file("program");
    ASSERT_TRUE(writeFileAtomic(file, "bytes", 0644));
    EXPECT_FALSE(isExecutable(file));
    ASSERT_TRUE(makeExecutable(file));
    EXPECT_TRUE(isExecutable(file));
    // The mode is set outright and not added to: group and others lose the read they had under
    // 0644.
    EXPECT_EQ(modeOf(file), 0700u);
    EXPECT_FALSE(makeExecutable(dir.file("missing")));
    EXPECT_FALSE(isExecutable(dir.path())) << "a folder is no program";
}

TEST(FileModeTest, ClearingReadOnlyAddsTheOwnersWriteAndKeepsTheRest) {
    test::TempDir dir;
    const std::string file = dir.file("updater");
    ASSERT_TRUE(writeFileAtomic(file, "bytes", 0444));
    ASSERT_TRUE(clearReadOnly(file));
    // 0444 plus the owner's write bit 0200 gives 0644.
    EXPECT_EQ(modeOf(file), 0644u);
    EXPECT_FALSE(clearReadOnly(dir.file("missing")));
}

}  // namespace
}  // namespace tdv::platform

// The running instance cannot start its command channel when something else holds its socket's place.
#include "core/CommandChannel.h"
#include "core/UiInterfaces.h"
#include "platform/LocalSocket.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

extern char** environ;

namespace tdv::core {
namespace {

struct ProbeResult {
    int status = -1000;  // the exit status, or -1000 when it did not exit normally
    std::string output;
};

ProbeResult runBindProbe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char* argv[] = {const_cast<char*>(TDV_BINDPROBE), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, TDV_BINDPROBE, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    ProbeResult result;
    if (rc != 0) {
        ::close(fds[0]);
        ADD_FAILURE() << "cannot start " << TDV_BINDPROBE;
        return result;
    }
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) result.output.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

std::string boxLine(const std::string& text) {
    return std::to_string(static_cast<int>(MsgIcon::Critical)) + "|" + std::to_string(static_cast<int>(MsgButtons::Ok)) +
           "|" + text + "\n";
}

// The probe runs in a run-time folder of the test's own.
class CommandSocketTaken : public testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_RUNTIME_DIR", dir.file("run").c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }
    test::TempDir dir;
};

TEST_F(CommandSocketTaken, AFileInTheSocketsPlaceShowsTheBindBoxAndEndsWithStatusMinusOne) {
    std::filesystem::create_directories(dir.file("run/tolvane-dovrel"));
    std::filesystem::permissions(dir.file("run/tolvane-dovrel"), std::filesystem::perms::owner_all);
    std::ofstream(dir.file("run/tolvane-dovrel/command.sock")) << "another program's file";

    auto r = runBindProbe();
    EXPECT_EQ(r.output, boxLine("sServerCmdSockThread::bind!"));
    EXPECT_EQ(r.status, 255);  // -1 as a parent sees it
}

TEST_F(CommandSocketTaken, AFolderThatIsNotOursShowsTheBindBox) {
    std::filesystem::create_directories(dir.file("run"));
    std::filesystem::create_directory_symlink(dir.path(), dir.file("run/tolvane-dovrel"));
    auto r = runBindProbe();
    EXPECT_EQ(r.output, boxLine("sServerCmdSockThread::bind!"));
    EXPECT_EQ(r.status, 255);
}

TEST_F(CommandSocketTaken, WithThePlaceFreeTheChannelStarts) {
    auto r = runBindProbe();
    EXPECT_EQ(r.output, "serving\n");
    EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace tdv::core

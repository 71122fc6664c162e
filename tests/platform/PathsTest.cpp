/*
 * Checks how the program's folders follow from environment variables, that the running binary can
 * name itself, and that exitProcess still writes out buffered stdio. The environment tests change
 * variables through setVar, which remembers the value from before the first change, and TearDown
 * puts those back so that nothing leaks into the next test. The exit test forks, because the call
 * ends the process that makes it.
 */
#include "platform/Paths.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace tdv::platform {
namespace {

// Sets environment variables for one test and puts the old values back.
class EnvironmentTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    // Records the old value on the first change of a name only; later calls would save a value set
    // by the test itself. The path cases set HOME five times, and what comes back is the value
    // from before the first. A null value unsets the variable.
    void setVar(const std::string& name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name.c_str(), value, 1);
        else
            ::unsetenv(name.c_str());
    }

private:
    // nullopt stands for a variable that was not set, which is kept apart from one set to an empty
    // text.
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(EnvironmentTest, ProgramFolderAndRegistryRoot) {
    // Empty and relative XDG values are passed over in favour of the defaults under HOME. A
    // non-empty option beats both variables, and the registry then becomes a subfolder of it.
    struct Case {
        const char* home;
        const char* dataHome;
        const char* configHome;
        const char* option;
        const char* program;
        const char* registry;
    } cases[] = {
        {"/h", nullptr, nullptr, "", "/h/.local/share/tolvane-dovrel", "/h/.config/tolvane"},
        {"/h", "/xd", "/xc", "", "/xd/tolvane-dovrel", "/xc/tolvane"},
        {"/h", "", "", "", "/h/.local/share/tolvane-dovrel", "/h/.config/tolvane"},
        {"/h", "relative", "relative", "", "/h/.local/share/tolvane-dovrel", "/h/.config/tolvane"},
        {"/h", "/xd", "/xc", "/opt/run", "/opt/run", "/opt/run/registry"},
    };
    for (const Case& c : cases) {
        setVar("HOME", c.home);
        setVar("XDG_DATA_HOME", c.dataHome);
        setVar("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ(programFolder(c.option), c.program);
        EXPECT_EQ(registryRoot(c.option), c.registry);
    }
}

TEST_F(EnvironmentTest, HomeFallsBackToThePasswordDatabase) {
    setVar("HOME", nullptr);
    const std::string home = homeFolder();
    EXPECT_FALSE(home.empty());
    EXPECT_EQ(home[0], '/');
    setVar("HOME", "/somewhere");
    EXPECT_EQ(homeFolder(), "/somewhere");
    EXPECT_EQ(environment("HOME"), "/somewhere");
    setVar("TDV_SURELY_UNSET", nullptr);
    EXPECT_EQ(environment("TDV_SURELY_UNSET"), "");
}

TEST(PathsTest, ExecutablePathIsThisBinary) {
    const std::string exe = executablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe[0], '/');
    // Ties the test to the name of its binary, so renaming the build target means changing this
    // text too.
    EXPECT_NE(exe.find("tdv_platform_tests"), std::string::npos) << exe;
}

TEST(PathsTest, ExitProcessFlushesBufferedOutput) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        // With a full 4096-byte buffer the short text stays in memory until something flushes it,
        // so an exit that skipped the flush would leave the pipe empty.
        std::setvbuf(stdout, nullptr, _IOFBF, 4096);
        std::printf("buffered line without newline");
        exitProcess(7);
    }
    ::close(pipeFds[1]);
    // The parent has closed its own write end by now. While that stayed open, read would wait for
    // more instead of reporting the end once the child is gone.
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(out, "buffered line without newline");
}

}  // namespace
}  // namespace tdv::platform

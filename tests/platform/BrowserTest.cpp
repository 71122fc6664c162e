/*
 * Runs launchBrowser on small shell scripts and on paths that cannot be started, and judges it by
 * its return value, by what a script wrote to a file and by the process entries under /proc. The
 * fixture puts a recorder script and the path of its output in a temporary folder; a test launches
 * the script, then polls for the output, because the command runs as a separate process. How a
 * command ended travels another way, through a callback that EndReport turns into something a test
 * can wait for. The checks need Linux, with /proc and /bin/sh.
 */
#include "platform/Browser.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "platform/Files.h"
#include "support/TempDir.h"

namespace tdv::platform {
namespace {

// Tries 1000 times, 10 ms apart, so it gives up with nullopt after about ten seconds. The first
// content that can be read is returned as it is, so a script must rename its finished file into
// place.
std::optional<std::string> waitForFile(const std::string& path) {
    for (int i = 0; i < 1000; ++i) {
        if (auto text = readFile(path)) return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// Children of this process that have ended but were not reaped.
int zombieChildren() {
    int count = 0;
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    const std::string self = std::to_string(::getpid());
    while (const dirent* de = ::readdir(proc)) {
        const std::string name = de->d_name;
        // Process folders are named by number, so entries such as "self" or "meminfo" are passed
        // over.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may vanish between the listing and this open. The stream then yields no lines,
        // ppid stays empty and the entry is not counted.
        std::ifstream status("/proc/" + name + "/status");
        std::string line, state, ppid;
        while (std::getline(status, line)) {
            if (line.rfind("State:", 0) == 0) state = line;
            if (line.rfind("PPid:", 0) == 0) ppid = line.substr(5);
        }
        // "PPid:\t1234" was cut to "\t1234" above; without the tab it can be compared with our own
        // number.
        ppid.erase(0, ppid.find_first_not_of(" \t"));
        if (ppid == self && state.find('Z') != std::string::npos) ++count;
    }
    ::closedir(proc);
    return count;
}

class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        script = dir.file("recorder");
        out = dir.file("args.txt");
        // Writes each argument on a line of its own, then renames so the test never sees half a file.
        ASSERT_TRUE(writeFileAtomic(script,
                                    "#!/bin/sh\n"
                                    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + out + ".part\"\n"
                                    "mv \"" + out + ".part\" \"" + out + "\"\n",
                                    0755));
    }
    test::TempDir dir;
    std::string script, out;
};

TEST_F(BrowserTest, AddressIsOneArgumentAfterTheFixedOnes) {
    // The space, the ampersand and the $(touch ...) are bait: a shell would split the address or
    // create the file, while a directly passed argument arrives unchanged.
    const std::string url = "http://example.test/stuff/a b.asp?x=1&y=$(touch " + dir.file("pwned") + ");z";
    // The runs of several spaces must not yield empty arguments, as the recorder would write an
    // empty line for each.
    ASSERT_TRUE(launchBrowser(script + "  --new-window   -q", url));
    const auto recorded = waitForFile(out);
    ASSERT_TRUE(recorded.has_value());
    EXPECT_EQ(*recorded, "--new-window\n-q\n" + url + "\n");
    EXPECT_FALSE(fileExists(dir.file("pwned"))) << "the address went through a shell";
}

TEST_F(BrowserTest, MissingProgramIsReported) {
    EXPECT_FALSE(launchBrowser(dir.file("no-such-browser"), "http://x/"));
    EXPECT_FALSE(launchBrowser("tdv-no-such-browser-anywhere", "http://x/"));
    // A command without a single word names no program, so it must fail like a missing one.
    EXPECT_FALSE(launchBrowser("", "http://x/"));
    EXPECT_FALSE(launchBrowser("   ", "http://x/"));
}

TEST_F(BrowserTest, ProgramsThatCannotRunAreReported) {
    // A deployment's BrowserCommand may name a file that exists but is no program.
    const struct {
        const char* name;
        const char* content;  // nullptr: a folder
        int mode;
    } cases[] = {
        {"not-executable", "#!/bin/sh\nexit 0\n", 0644},
        {"missing-interpreter", "#!/nonexistent/tdv-shell\nexit 0\n", 0755},
        {"no-interpreter-line", "exit 0\n", 0755},
        {"a-folder", nullptr, 0755},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        if (c.content)
            ASSERT_TRUE(writeFileAtomic(path, c.content, c.mode));
        else
            ASSERT_TRUE(makeDirectories(path));
        // Two of the scripts carry the execute bit, so looking at the file would not be enough to
        // refuse them; only the attempt to execute it shows the failure.
        EXPECT_FALSE(launchBrowser(path, "http://x/"));
        EXPECT_FALSE(launchBrowser(path + " --new-window", "http://x/"));
    }
}

// What the command ended with, as the reaping thread reports it.
class EndReport {
public:
    // The returned function points back to this report, so the report must still exist when the
    // command ends. The test calls wait() before the report goes out of scope.
    std::function<void(bool)> callback() {
        return [this](bool succeeded) {
            std::lock_guard<std::mutex> g(m_);
            result_ = succeeded;
            cv_.notify_all();
        };
    }
    std::optional<bool> wait() {
        std::unique_lock<std::mutex> g(m_);
        // Testing the stored result means that a callback which ran before wait() is not missed.
        // After ten seconds without one, the result stays empty, which differs from both true and
        // false.
        cv_.wait_for(g, std::chrono::seconds(10), [&] { return result_.has_value(); });
        return result_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::optional<bool> result_;
};

TEST_F(BrowserTest, TheEndOfTheCommandIsReportedWithWhetherItSucceeded) {
    const struct {
        const char* body;
        bool succeeded;
    } cases[] = {
        {"exit 0", true},
        {"exit 3", false},  // xdg-open that found no browser
        {"kill -9 $$", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string command = dir.file("ends");
        ASSERT_TRUE(writeFileAtomic(command, std::string("#!/bin/sh\n") + c.body + "\n", 0755));
        EndReport report;
        ASSERT_TRUE(launchBrowser(command, "http://x/", report.callback()));
        EXPECT_EQ(report.wait(), std::optional<bool>(c.succeeded));
    }
}

TEST_F(BrowserTest, TheCommandReadsAndWritesNothingOfThisProcess) {
    // $$ stays the number of the script's shell even inside $( ), so the links read are those of
    // the shell and not the pipe that readlink itself writes to.
    const std::string command = dir.file("streams");
    ASSERT_TRUE(writeFileAtomic(command,
                                "#!/bin/sh\na=$(readlink /proc/$$/fd/0) b=$(readlink /proc/$$/fd/1) "
                                "c=$(readlink /proc/$$/fd/2)\nprintf '%s\\n' \"$a\" \"$b\" \"$c\" > \"" +
                                    out + ".part\"\nmv \"" + out + ".part\" \"" + out + "\"\n",
                                0755));
    ASSERT_TRUE(launchBrowser(command, "http://x/"));
    EXPECT_EQ(waitForFile(out).value_or("<none>"), "/dev/null\n/dev/null\n/dev/null\n");
}

TEST_F(BrowserTest, FinishedBrowsersDoNotLingerAsZombies) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(launchBrowser("true", "http://x/"));
    ASSERT_TRUE(launchBrowser(script, "done"));
    ASSERT_TRUE(waitForFile(out).has_value());
    // Any value but 0 lets the loop start; -1 stands for not counted yet.
    int zombies = -1;
    // Reaping happens some time after a command ends, so the count gets up to 500 tries, about
    // five seconds, to fall to zero.
    for (int i = 0; i < 500 && zombies != 0; ++i) {
        zombies = zombieChildren();
        if (zombies) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(zombies, 0);
}

}  // namespace
}  // namespace tdv::platform

/*
 * Checks how OpenInBrowser starts the configured browser command and what it leaves in the history
 * when that fails. The command text comes from the process-wide deployment, which useBrowser
 * replaces and TearDown restores. Small shell scripts and files in a temporary folder stand in for
 * the browser. Since the browser runs on its own, its results are polled for up to about ten
 * seconds.
 */
#include "core/OpenInBrowser.h"
#include "platform/Clock.h"
#include "platform/Deployment.h"
#include "platform/Files.h"
#include "core/History.h"
#include "support/FakeUi.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace tdv::core {
namespace {

class OpenInBrowserTest : public testing::Test {
protected:
    void SetUp() override { setHistorySink(&history); }
    void TearDown() override {
        setHistorySink(nullptr);
        platform::setDeployment(platform::Deployment::defaults());
    }
    void useBrowser(const std::string& command) {
        auto d = platform::Deployment::defaults();
        d.BrowserCommand = command;
        platform::setDeployment(d);
    }
    test::TempDir dir;
    test::FakeHistory history;
};

TEST_F(OpenInBrowserTest, StartsTheBrowserCommandWithTheAddressAsItsOneArgument) {
    const std::string script = dir.file("browser.sh");
    {
        std::ofstream out(script);
        // $1 is the record path from the command text and $2 the address. The script writes under
        // a temporary name and then renames, so the polling test never sees a half-written record.
        out << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$2\" > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n";
    }
    ::chmod(script.c_str(), 0700);
    const std::string record = dir.file("opened");
    useBrowser(script + " " + record);

    // The blanks, the & and the quotes would be split or interpreted by a shell. A recorded count
    // of 2 (record path and address) shows that the address arrived in one piece.
    const std::string url = "http://host.example/stuff/mp3start.asp?ID=7 & 'x'";
    ASSERT_TRUE(OpenInBrowser(url));
    // The browser is not waited for: wait for its record to appear.
    for (int i = 0; i < 1000 && !platform::fileExists(record); ++i) platform::sleepMs(10);
    EXPECT_EQ(platform::readFile(record).value_or("<none>"), "2|" + url);
    EXPECT_TRUE(history.lines().empty()) << "a started browser needs no word in the history";
}

TEST_F(OpenInBrowserTest, BrowserThatCannotStartLeavesTheAddressInTheHistory) {
    const std::string notExecutable = dir.file("not-executable");
    {
        std::ofstream out(notExecutable);
        out << "#!/bin/sh\nexit 0\n";
    }
    ::chmod(notExecutable.c_str(), 0600);
    const std::string folder = dir.file("a-folder");
    ::mkdir(folder.c_str(), 0700);

    const std::string url = "http://host.example/stuff/mp3start.asp?ID=42";
    // Four ways to fail at the start: a missing path, a name not found on the PATH with an option
    // behind it, a file without execute permission, and a folder.
    for (const std::string& command :
         {dir.file("no-such-browser"), std::string("tdv-no-such-browser-on-the-path --new-window"), notExecutable,
          folder}) {
        SCOPED_TRACE(command);
        useBrowser(command);
        // A new sink for each command, so the exact comparison sees just that command's line. The
        // fixture's sink is put back before this one is destroyed.
        test::FakeHistory lines;
        setHistorySink(&lines);
        EXPECT_FALSE(OpenInBrowser(url));
        setHistorySink(&history);
        EXPECT_EQ(lines.lines(),
                  std::vector<std::string>{"Could not start the browser; open " + url + " by hand\r\n"});
    }
}

TEST_F(OpenInBrowserTest, ABrowserCommandThatFailsLeavesTheAddressInTheHistoryToo) {
    const std::string url = "http://host.example/stuff/mp3start.asp?ID=42";
    useBrowser("/bin/false");
    // The command starts and then exits with an error, so the call returns true and the line
    // arrives later. The second argument is the address named in that line, here without the query
    // part.
    EXPECT_TRUE(OpenInBrowser(url, "http://host.example/stuff/mp3start.asp")) << "it did start";
    const std::vector<std::string> expected{"Could not start the browser; open http://host.example/stuff/mp3start.asp by hand\r\n"};
    for (int i = 0; i < 1000 && history.lines().empty(); ++i) platform::sleepMs(10);
    EXPECT_EQ(history.lines(), expected);
}

}  // namespace
}  // namespace tdv::core

#include "core/OpenInBrowser.h"
#include "platform/Clock.h"
#include "platform/Deployment.h"
#include "platform/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace tdv::core {
namespace {

class OpenInBrowserTest : public testing::Test {
protected:
    void TearDown() override { platform::setDeployment(platform::Deployment::defaults()); }
    void useBrowser(const std::string& command) {
        auto d = platform::Deployment::defaults();
        d.BrowserCommand = command;
        platform::setDeployment(d);
    }
    test::TempDir dir;
};

TEST_F(OpenInBrowserTest, StartsTheBrowserCommandWithTheAddressAsItsOneArgument) {
    const std::string script = dir.file("browser.sh");
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$2\" > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n";
    }
    ::chmod(script.c_str(), 0700);
    const std::string record = dir.file("opened");
    useBrowser(script + " " + record);

    const std::string url = "http://host.example/stuff/mp3start.asp?ID=7 & 'x'";
    ASSERT_TRUE(OpenInBrowser(url));
    // The browser is not waited for: wait for its record to appear.
    for (int i = 0; i < 1000 && !platform::fileExists(record); ++i) platform::sleepMs(10);
    EXPECT_EQ(platform::readFile(record).value_or("<none>"), "2|" + url);
}

TEST_F(OpenInBrowserTest, MissingBrowserIsReportedOnlyByTheResult) {
    useBrowser(dir.file("no-such-browser"));
    EXPECT_FALSE(OpenInBrowser("http://host.example/"));
}

}  // namespace
}  // namespace tdv::core

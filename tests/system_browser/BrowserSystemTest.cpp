// The web site in a real browser: bob, whose client runs on a host of its own, opens the
// start page from the client, searches in headless Chromium and clicks the download link;
// Chromium saves the ticket, the desktop opens it with the installed client as its MIME
// association says, and the song downloads from alice byte for byte.
#include "DesktopSession.h"
#include "support/TestFiles.h"
#include "support/TransferHostsTest.h"
#include "support/WebDriver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tdv::test;
namespace fs = std::filesystem;

std::string cmakeProgram, buildDir;

constexpr const char* TicketType = "application/x-tolvane-ticket";
constexpr const char* SongName = "Quiet Harbour.mp3";

class BrowserSystem : public TransferHostsTest {
protected:
    BrowserSystem() { song = mp3Frames(3000, &tag); }

    void SetUp() override {
        if (const std::string missing = browserMissing(); !missing.empty()) GTEST_SKIP() << missing;
        ASSERT_FALSE(cmakeProgram.empty() || buildDir.empty()) << "usage: CLIENT REFSERVICE CMAKE BUILD_DIR";
        TransferHostsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        desktop = std::make_unique<DesktopSession>(root + "/desktop");
        const std::string failed = desktop->install(cmakeProgram, buildDir);
        ASSERT_TRUE(failed.empty()) << "installing the build failed:\n" << failed;
    }

    void TearDown() override {
        if (HasFailure() && driver) std::cerr << driver->transcript() << "\n";
        TransferHostsTest::TearDown();
        driver.reset();
    }

    // bob's client as his log-on start runs it: the installed program, in the desktop
    // session, with its program folder where a user's is. Its browser command records the
    // addresses it is asked to open.
    void startDownloader() {
        downloaderHome = desktop->dataHome() + "/tolvane-dovrel";
        prepareProgramFolder(downloaderHome, "bob", "bob-pw");
        const std::string recorder = root + "/record-address";
        writeFile(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >>" + addressesFile() + "\n");
        fs::permissions(recorder, fs::perms::owner_all);
        writeFile(downloaderHome + "/deployment.ini", transferDeployment(serviceAddress(), probeHost, recorder));
        downloader = std::make_unique<ChildProcess>(
            net.inside(DownloaderHost, {"tolvane-dovrel", "--echo-history", std::string("--time-scale=") + TransferTimeScale,
                                        "none"}),
            desktop->environment());
        ASSERT_TRUE(downloader->waitFor("You are Logged in as bob"));
    }
    std::string addressesFile() const { return root + "/addresses.txt"; }

    // Runs the client's menu entry as the desktop does, for `file` (none: empty) on bob's
    // host; true when that process ended with status 0.
    bool launchClientEntry(const std::string& file) {
        const auto entry = desktop->desktopEntry("tolvane-dovrel.desktop");
        if (!entry) {
            ADD_FAILURE() << "no tolvane-dovrel.desktop installed under " << desktop->prefix();
            return false;
        }
        return runEntry(*entry, file);
    }
    bool runEntry(const std::string& entryPath, const std::string& file) {
        const auto exec = desktopEntryValue(readFile(entryPath), "Exec");
        if (!exec) {
            ADD_FAILURE() << entryPath << " has no Exec line";
            return false;
        }
        const auto argv = execCommand(*exec, file, entryPath);
        if (!argv) {
            ADD_FAILURE() << "a desktop cannot run the Exec line \"" << *exec << "\"";
            return false;
        }
        ChildProcess launched(net.inside(DownloaderHost, *argv), desktop->environment());
        const auto status = launched.waitForExit(30000);
        if (status != 0) ADD_FAILURE() << "\"" << *exec << "\" ended with " << status.value_or(-1) << "\n"
                                       << launched.transcript();
        return status == 0;
    }

    // The addresses bob's client asked the browser to open so far.
    std::vector<std::string> openedAddresses() const { return lines(readFile(addressesFile())); }

    // What bob does in Chromium on his host: opens `startPage`, types the search words into
    // its form, submits it and clicks the song's download link. The saved ticket's path;
    // empty when no ticket was saved.
    std::string downloadTicketInBrowser(const std::string& startPage, const std::string& words) {
        const std::string profile = root + "/browser/profile", saved = root + "/browser/Downloads";
        fs::create_directories(profile);
        fs::create_directories(saved);
        auto env = desktop->environment();
        driver = std::make_unique<ChromeDriver>(net.inside(DownloaderHost, ChromeDriver::command()), env);
        if (driver->port() == 0) {
            ADD_FAILURE() << "chromedriver did not start";
            return {};
        }
        std::string ticket;
        onHost(DownloaderHost, [&] {
            WebDriverSession browser(driver->port(),
                                     chromiumCapabilities(profile, saved, "http://" + serviceAddress()));
            ASSERT_TRUE(browser.open()) << "no browser session: " << browser.lastError();
            // The sharer's list reaches the service a moment after its login: search again
            // until the song is listed, as a user would.
            std::optional<std::string> link;
            const bool listed = eventually([&] {
                if (!browser.navigate(startPage)) return false;
                const auto box = browser.findCss("form input[name='Search']");
                const auto submit = browser.findCss("form button[type='submit']");
                if (!box || !submit || !browser.type(*box, words) || !browser.click(*submit)) return false;
                // The song's row: its name, its bit rate from the frame headers, its sharer.
                link = browser.findXPath(std::string("//tr[td[1]='") + SongName +
                                         "' and td[3]='128 kbit/s' and td[4]='alice']//a[.='Download']");
                return link.has_value();
            }, 60000);
            ASSERT_TRUE(listed) << "the results page lists no download of " << SongName << ": "
                                << browser.lastError();
            const auto results = browser.currentUrl();
            ASSERT_TRUE(results);
            EXPECT_NE(results->find("/stuff/mp3search.asp?"), std::string::npos) << *results;
            ASSERT_TRUE(browser.click(*link)) << browser.lastError();
            // Chromium writes the download under a temporary name and renames it when complete.
            ASSERT_TRUE(eventually([&] {
                for (const auto& e : fs::directory_iterator(saved))
                    if (e.path().extension() == ".tdm") ticket = e.path().string();
                return !ticket.empty();
            }, 30000)) << "Chromium saved no ticket; the folder holds: " << folderListing(saved);
        });
        return ticket;
    }

    static std::string folderListing(const std::string& folder) {
        std::string names;
        for (const auto& e : fs::directory_iterator(folder)) names += " " + e.path().filename().string();
        return names.empty() ? " nothing" : names;
    }

    std::unique_ptr<DesktopSession> desktop;
    std::unique_ptr<ChromeDriver> driver;
    const Id3v1 tag{.title = "Quiet Harbour",
                    .artist = "The Test Ensemble",
                    .album = "Browser",
                    .year = "2026",
                    .comment = "generated"};
};

TEST_F(BrowserSystem, ASongFoundInChromiumDownloadsThroughTheTicketItSavesByteForByte) {
    startUploader(true, SongName);
    startDownloader();

    // Started from the menu while it runs, the client opens the start page with bob's session.
    ASSERT_TRUE(launchClientEntry({}));
    ASSERT_TRUE(eventually([&] { return !openedAddresses().empty(); })) << "the client opened no page";
    const std::string startPage = openedAddresses().front();
    ASSERT_EQ(startPage.rfind("http://" + serviceAddress() + "/stuff/mp3start.asp?ID=", 0), 0u) << startPage;

    const std::string ticket = downloadTicketInBrowser(startPage, "quiet harbour");
    ASSERT_FALSE(ticket.empty());
    EXPECT_EQ(fs::path(ticket).filename(), "Quiet_Harbour.mp3.tdm");
    // The form carried bob's session and the words as a browser encodes them.
    bool searchedAsBob = false;
    for (const std::string& line : requestsTo("/stuff/mp3search.asp"))
        searchedAsBob |= line.find(" bob ") != std::string::npos && line.find("Search=quiet+harbour") != std::string::npos;
    EXPECT_TRUE(searchedAsBob) << "no search by bob for the typed words reached the service";

    // The saved file is a ticket by its name alone, and the client is what opens tickets.
    EXPECT_EQ(desktop->xdgMime({"filetype", ticket}), TicketType);
    const auto application = desktop->xdgMime({"default", TicketType});
    ASSERT_TRUE(application && !application->empty()) << "the desktop knows no application for tickets";
    const auto entry = desktop->desktopEntry(*application);
    ASSERT_TRUE(entry) << "no desktop entry " << *application;
    ASSERT_TRUE(runEntry(*entry, ticket));
    EXPECT_FALSE(fs::exists(ticket)) << "the client read the ticket but left the file";

    ASSERT_TRUE(downloader->waitFor("Completed download from alice", 1, 120000));
    EXPECT_TRUE(readFile(downloaderHome + "/Downloads/" + SongName) == song)
        << "the downloaded bytes differ from the shared song";
}

}  // namespace

// [gtest options] CLIENT REFSERVICE CMAKE BUILD_DIR: the build is installed with CMAKE.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc >= 5) {
        cmakeProgram = argv[3];
        buildDir = argv[4];
    }
    return tdv::test::clientAndServiceMain(argc, argv);
}

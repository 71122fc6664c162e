// A churn of relayed downloads between two real clients on hosts of their own: the sharer
// is behind a firewall, so every file is pushed to the downloader after the service
// relayed the request, and the downloader's pushed connection may claim, complete and
// drop a record while its dispatcher is still listing it. Built with ThreadSanitizer,
// the clients report any access to a record that no one holds. Both clients run without
// windows, so no Qt thread pool of the uninstrumented Qt takes part.
#include "support/TransferHostsTest.h"

#include <string>
#include <vector>

namespace {

using namespace tdv::test;

const std::vector<std::string> ChurnNames = {"churnalpha", "churnbravo", "churncharlie",
                                             "churndelta", "churnecho",  "churnfoxtrot"};

class RelayChurn : public TransferHostsTest {
protected:
    std::string churnSong(std::size_t i) const {
        return mpeg1Layer3Header() + patterned(600 * 1000 + i * 1000);
    }
};

TEST_F(RelayChurn, PushedDownloadsOneAfterAnotherAllArriveWhole) {
    uploaderHome = prepareHome("alice", "alice", "right-pw");
    for (std::size_t i = 0; i < ChurnNames.size(); ++i) writeFile(uploaderHome + "/Shared/" + ChurnNames[i] + ".mp3", churnSong(i));
    uploader = std::make_unique<ChildProcess>(clientArgv(UploaderHost, uploaderHome, false, {"--headless", "none"}),
                                              clientEnvironment(uploaderHome + "/env"));
    ASSERT_TRUE(uploader->waitFor("You are Logged in as alice"));
    ASSERT_TRUE(uploader->waitFor("You are Sharing " + std::to_string(ChurnNames.size()) + " Files"));
    downloaderHome = prepareHome("bob", "bob", "bob-pw");
    downloader = std::make_unique<ChildProcess>(clientArgv(DownloaderHost, downloaderHome, true, {"--headless", "none"}),
                                                clientEnvironment(downloaderHome + "/env"));
    ASSERT_TRUE(downloader->waitFor("You are Logged in as bob"));

    std::vector<std::string> ticketsInTurn;
    for (const std::string& name : ChurnNames) {
        ticketsInTurn.push_back(ticketFromWebSite(name));
        ASSERT_FALSE(ticketsInTurn.back().empty()) << "no ticket for " << name;
    }
    // Handed over back to back: each download is listed while the ones before are pushed.
    for (std::size_t i = 0; i < ticketsInTurn.size(); ++i) {
        const std::string path = root + "/churn" + std::to_string(i) + ".tdm";
        writeFile(path, ticketsInTurn[i]);
        ChildProcess second(clientArgv(DownloaderHost, downloaderHome, true, {"--headless", path}),
                            clientEnvironment(downloaderHome + "/env"));
        ASSERT_EQ(second.waitForExit(30000), std::optional<int>(0)) << second.transcript();
    }

    ASSERT_TRUE(downloader->waitFor("Completed download from alice", static_cast<int>(ChurnNames.size()), 120000))
        << downloader->transcript();
    for (std::size_t i = 0; i < ChurnNames.size(); ++i)
        EXPECT_TRUE(readFile(downloaderHome + "/Downloads/" + ChurnNames[i] + ".mp3") == churnSong(i)) << ChurnNames[i];
}

}  // namespace
int main(int argc, char** argv) { return tdv::test::clientAndServiceMain(argc, argv); }

// A sharer with SimulX 3 and ten real downloaders, each on a host of its own, asking for
// its file at once over a slow line: every one is served, whole, the slots side by side.
// (How many send at once is the slots' own test: a file on disk lags its download by
// what the downloader holds back, so sizes seen from outside cannot count it.)
#include "platform/RegistryStore.h"
#include "support/TransferHostsTest.h"

#include <array>
#include <string>
#include <vector>

namespace {

using namespace tdv::test;

constexpr int Downloaders = 10;
constexpr int FirstDownloaderHost = 2;

std::vector<std::string> downloaderMembers() {
    std::vector<std::string> members{"alice:right-pw"};
    for (int i = 0; i < Downloaders; ++i) members.push_back("dl" + std::to_string(i) + ":pw" + std::to_string(i));
    return members;
}

class TenDownloaders : public TransferHostsTest {
protected:
    TenDownloaders() : TransferHostsTest({.hosts = FirstDownloaderHost + Downloaders, .members = downloaderMembers()}) {
        song = mpeg1Layer3Header() + patterned(4 * 1000 * 1000);
    }
    void TearDown() override {
        if (HasFailure())
            for (auto& c : clients)
                if (c) std::cerr << c->transcript() << "\n";
        clients.clear();
        TransferHostsTest::TearDown();
    }

    std::vector<std::unique_ptr<ChildProcess>> clients;
};

TEST_F(TenDownloaders, AllAreServedWholeSideBySide) {
    prepareSavedSharer("3");
    if (HasFatalFailure()) return;
    startUploader(true);
    std::vector<std::string> homes, files;
    for (int i = 0; i < Downloaders; ++i) {
        const std::string member = "dl" + std::to_string(i);
        homes.push_back(prepareHome(member, member, "pw" + std::to_string(i)));
        files.push_back(homes.back() + "/Downloads/song.mp3");
        clients.push_back(startWindowed(FirstDownloaderHost + i, homes.back(), member));
        ASSERT_FALSE(HasFailure());
    }
    std::vector<std::string> tickets;
    for (int i = 0; i < Downloaders; ++i) {
        tickets.push_back(ticketFromWebSite("song", FirstDownloaderHost + i));
        ASSERT_FALSE(tickets.back().empty()) << "no ticket on host " << FirstDownloaderHost + i;
    }
    ASSERT_TRUE(runOn(UploaderHost, {"tc", "qdisc", "add", "dev", "eth0", "root", "tbf", "rate", "40mbit", "burst",
                                     "64kb", "latency", "50ms"}));
    std::vector<std::unique_ptr<ChildProcess>> handOffs;
    for (int i = 0; i < Downloaders; ++i) handOffs.push_back(offerTicket(tickets[i], FirstDownloaderHost + i, homes[i]));
    for (auto& h : handOffs) ASSERT_EQ(h->waitForExit(30000), 0) << h->transcript();

    // A download is under way while its file holds some of the song but not all of it.
    const auto size = static_cast<std::intmax_t>(song.size());
    int mostAtOnce = 0;
    std::array<std::intmax_t, Downloaders> last{};
    ASSERT_TRUE(eventually(
        [&] {
            int receiving = 0, whole = 0;
            for (int i = 0; i < Downloaders; ++i) {
                last[i] = std::filesystem::exists(files[i]) ? static_cast<std::intmax_t>(sizeOf(files[i])) : -1;
                receiving += last[i] > 0 && last[i] < size;
                whole += last[i] == size;
            }
            mostAtOnce = std::max(mostAtOnce, receiving);
            return whole == Downloaders;
        },
        150000))
        << [&] {
               std::string s;
               for (auto v : last) s += std::to_string(v) + " ";
               return s;
           }();
    EXPECT_GE(mostAtOnce, 2) << "the slots were used side by side";
    for (int i = 0; i < Downloaders; ++i) {
        SCOPED_TRACE("dl" + std::to_string(i));
        EXPECT_TRUE(clients[i]->waitFor("Completed download from alice - song.mp3"));
        EXPECT_TRUE(readFile(files[i]) == song) << "the downloaded bytes differ from the shared file";
    }
    const std::string history = uploader->output();
    EXPECT_EQ(occurrences(history, "Completed upload to "), Downloaders) << history;
    EXPECT_EQ(occurrences(history, "Lost connection"), 0) << history;
}

}  // namespace

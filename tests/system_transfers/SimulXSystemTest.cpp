// A sharing client that runs one upload at a time (SimulX 1) and two real downloaders,
// each on a host of its own, asking for its file at the same time: the second waits in
// the sharer's queue, kept alive by its queue messages, and is served once the first has
// been; both files arrive whole.
#include "platform/RegistryStore.h"
#include "support/TransferHostsTest.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace tdv::test;

constexpr int SecondDownloaderHost = 3;

class SimulXOne : public TransferHostsTest {
protected:
    SimulXOne() : TransferHostsTest({.hosts = 4, .members = {"alice:right-pw", "bob:bob-pw", "erin:erin-pw"}}) {}

    void TearDown() override {
        if (HasFailure() && erin) std::cerr << erin->transcript() << "\n";
        erin.reset();
        TransferHostsTest::TearDown();
    }

    std::unique_ptr<ChildProcess> erin;  // the second downloader
};

TEST_F(SimulXOne, TwoDownloadersAreServedOneAfterTheOther) {
    prepareSavedSharer("1");
    if (HasFatalFailure()) return;
    startUploader(true);
    startDownloader();
    const std::string erinHome = prepareHome("erin", "erin", "erin-pw");
    erin = startWindowed(SecondDownloaderHost, erinHome, "erin");
    ASSERT_FALSE(HasFailure());

    // A slow line out of the sharer's host while both ask, so that the first download is
    // still under way when the second one has reached the sharer.
    ASSERT_TRUE(runOn(UploaderHost, {"tc", "qdisc", "add", "dev", "eth0", "root", "tbf", "rate", "4mbit", "burst",
                                     "32kb", "latency", "100ms"}));
    const std::string tickets[2] = {ticketFromWebSite("song"), ticketFromWebSite("song", SecondDownloaderHost)};
    ASSERT_FALSE(tickets[0].empty() || tickets[1].empty()) << "no ticket from the web site";
    auto toBob = offerTicket(tickets[0]);
    auto toErin = offerTicket(tickets[1], SecondDownloaderHost, erinHome);
    ASSERT_EQ(toBob->waitForExit(30000), 0) << toBob->transcript();
    ASSERT_EQ(toErin->waitForExit(30000), 0) << toErin->transcript();

    const std::string files[2] = {downloaded(), erinHome + "/Downloads/song.mp3"};
    const std::string names[2] = {"bob", "erin"};
    const ChildProcess* clients[2] = {downloader.get(), erin.get()};
    // Sizes of both files as seen, in order; -1 while a file does not exist.
    std::vector<std::array<std::intmax_t, 2>> seen;
    const auto look = [&] {
        std::array<std::intmax_t, 2> now{};
        for (int i = 0; i < 2; ++i)
            now[i] = std::filesystem::exists(files[i]) ? static_cast<std::intmax_t>(sizeOf(files[i])) : -1;
        seen.push_back(now);
        return now;
    };

    // Both downloads have reached the receive loop (each made its file) and one of them
    // is well under way: several times the bytes a downloader holds back before it writes.
    constexpr std::intmax_t UnderWay = 3 * 1024 * 1024;
    std::array<std::intmax_t, 2> both{};
    ASSERT_TRUE(eventually(
        [&] {
            both = look();
            return both[0] >= 0 && both[1] >= 0 && std::max(both[0], both[1]) >= UnderWay;
        },
        120000))
        << "sizes " << both[0] << ", " << both[1];
    const int first = both[0] >= UnderWay ? 0 : 1, second = 1 - first;
    // At that speed that took seconds, minutes on the clients' scaled clocks, well past the
    // time a waiting download gives up without word: the second one lives on the sharer's
    // queue messages.
    EXPECT_EQ(both[second], 0) << names[second] << " received data while " << names[first] << " was being served";

    ASSERT_TRUE(runOn(UploaderHost, {"tc", "qdisc", "del", "dev", "eth0", "root"}));
    const auto size = static_cast<std::intmax_t>(song.size());
    ASSERT_TRUE(eventually(
        [&] {
            const auto now = look();
            return now[0] == size && now[1] == size;
        },
        180000))
        << "sizes " << seen.back()[0] << ", " << seen.back()[1];
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_TRUE(clients[i]->waitFor("Completed download from alice - song.mp3"));
        EXPECT_TRUE(readFile(files[i]) == song) << "the downloaded bytes differ from the shared file";
    }

    // The second got no byte until the first had most of its file: what the first still
    // lacked then was at most what was on its way (the sharer's send buffer) and what its
    // downloader held back before writing.
    const std::intmax_t mostOf = size * 4 / 5;
    for (const auto& now : seen)
        ASSERT_FALSE(now[first] < mostOf && now[second] > 0)
            << names[first] << " had " << now[first] << " bytes when " << names[second] << " had " << now[second];
    // The sharer ended the uploads in the order it served them.
    ASSERT_TRUE(uploader->waitFor("Completed upload to " + names[second]));
    const std::string history = uploader->output();
    EXPECT_LT(history.find("Completed upload to " + names[first]), history.find("Completed upload to " + names[second]))
        << history;
    EXPECT_EQ(occurrences(history, "Completed upload to "), 2) << history;
    EXPECT_EQ(occurrences(history, "Lost connection"), 0) << history;
}

}  // namespace

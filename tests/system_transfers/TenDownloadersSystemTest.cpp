// A sharer with SimulX 3 and ten real downloaders, each on a host of its own, asking for
// its file at once over a slow line: every one is served, whole, never more than three
// at once, and a freed slot is taken again at once. Files on disk lag their downloads by
// what the downloaders hold back, so the uploads are timed from the sharer's own account
// of them (--echo-transfers).
#include "platform/RegistryStore.h"
#include "support/TransferHostsTest.h"

#include <algorithm>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tdv::test;

constexpr int Downloaders = 10;
constexpr int FirstDownloaderHost = 2;
constexpr std::size_t SimulX = 3;
// How soon after a slot frees a waiting upload must have taken it: the wake-up, the
// "Begin" offer over the shaped link and its answer, on a loaded machine.
constexpr double SlotRefillBoundSeconds = 1.0;

// One upload as the sharer told it: when it was asked for, admitted and ended (seconds
// since the sharer's start; nullopt when it never was).
struct UploadTimes {
    std::optional<double> asked, admitted, ended;
};

// The sharer's "transfer T s: PEER: TEXT" lines, per peer. Admission is the "Sending to"
// that follows the upload's wait ("Queued", "Queued locally"); the end is its terminal text.
std::map<std::string, UploadTimes> uploadsFromEcho(const std::string& output) {
    static const std::regex line(R"(^transfer ([0-9]+\.[0-9]+) s: ([^:]*): (.*)$)");
    std::map<std::string, UploadTimes> uploads;
    std::map<std::string, bool> waited;
    std::istringstream in(output);
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (!std::regex_match(text, m, line)) continue;
        const double at = std::stod(m[1]);
        UploadTimes& u = uploads[m[2]];
        const std::string status = m[3];
        if (!u.asked) u.asked = at;
        if (status.rfind("Queued", 0) == 0) waited[m[2]] = true;
        else if (status == "Sending to" && waited[m[2]] && !u.admitted) u.admitted = at;
        else if (status.find(" upload") != std::string::npos && !u.ended) u.ended = at;
    }
    return uploads;
}

// The output without the transfer lines: the history log.
std::string historyOnly(const std::string& output) {
    std::string history;
    std::istringstream in(output);
    for (std::string text; std::getline(in, text);)
        if (text.rfind("transfer ", 0) != 0) history += text + "\n";
    return history;
}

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
    prepareSavedSharer(std::to_string(SimulX));
    if (HasFatalFailure()) return;
    uploaderSwitches = {"--echo-transfers"};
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

    for (int i = 0; i < Downloaders; ++i)
        ASSERT_TRUE(clients[i]->waitFor("Completed download from alice - song.mp3", 1, 150000)) << "dl" << i;
    ASSERT_TRUE(eventually([&] { return occurrences(historyOnly(uploader->output()), "Completed upload to ") >= Downloaders; }));

    const std::string echo = uploader->output();
    const auto uploads = uploadsFromEcho(echo);
    std::vector<std::pair<double, double>> ran;  // admitted, ended
    for (int i = 0; i < Downloaders; ++i) {
        const std::string peer = "dl" + std::to_string(i);
        const auto it = uploads.find(peer);
        ASSERT_TRUE(it != uploads.end() && it->second.admitted && it->second.ended) << peer << "\n" << echo;
        ran.emplace_back(*it->second.admitted, *it->second.ended);
    }
    // Never more than SimulX at once: counted at every admission.
    std::size_t mostAtOnce = 0;
    for (const auto& [from, to] : ran) {
        std::size_t atOnce = 0;
        for (const auto& [f, t] : ran) atOnce += f <= from && from < t ? 1 : 0;
        mostAtOnce = std::max(mostAtOnce, atOnce);
    }
    EXPECT_LE(mostAtOnce, SimulX) << echo;
    EXPECT_GE(mostAtOnce, 2u) << "the slots were used side by side\n" << echo;
    // Each slot that frees while uploads wait is taken by the next of them within the
    // bound: the ends in order, each matched with the first admission after it not yet
    // matched with an earlier end.
    std::vector<double> ends, admissions;
    for (const auto& [from, to] : ran) {
        admissions.push_back(from);
        ends.push_back(to);
    }
    std::sort(ends.begin(), ends.end());
    std::sort(admissions.begin(), admissions.end());
    std::size_t next = 0;
    for (double end : ends) {
        bool someWait = false;
        for (const auto& [peer, u] : uploads) someWait |= u.asked && *u.asked < end && u.admitted && *u.admitted > end;
        if (!someWait) continue;
        while (next < admissions.size() && admissions[next] < end) ++next;
        ASSERT_LT(next, admissions.size()) << "no upload took the slot freed at " << end << " s\n" << echo;
        EXPECT_LE(admissions[next] - end, SlotRefillBoundSeconds)
            << "the slot freed at " << end << " s was taken at " << admissions[next] << " s\n" << echo;
        ++next;
    }
    for (int i = 0; i < Downloaders; ++i) {
        SCOPED_TRACE("dl" + std::to_string(i));
        EXPECT_TRUE(readFile(files[i]) == song) << "the downloaded bytes differ from the shared file";
    }
    const std::string history = historyOnly(uploader->output());
    EXPECT_EQ(occurrences(history, "Completed upload to "), Downloaders) << history;
    EXPECT_EQ(occurrences(history, "Lost connection"), 0) << history;
}

}  // namespace

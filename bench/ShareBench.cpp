// The real client sharing a large library with the real reference service: the time
// from the client's start, and from its login, to "You are Sharing N Files", after a
// full scan (no share cache) and after a cached start, as ratios to find(1) listing
// the same tree. The client's port probe is pointed at a port where nothing answers,
// so it falls back at once and its wait is no part of the figures.
//
//   tdv-bench-share [--folders N] [--runs N] [--keep]
//
// The client gets a runtime folder of its own, so a client already running is no
// obstacle; the service listens on free loopback ports.
#include "ClientRun.h"
#include "WideTree.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using namespace tdv::bench;


int main(int argc, char** argv) {
    const auto args = parseLibraryBenchArgs(argc, argv, "tdv-bench-share");
    if (!args) return 2;
    const int folders = args->folders, runs = args->runs;
    const bool keep = args->keep;
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    const fs::path work = args->work;
    const fs::path tree = work / "Music";
    const auto genStart = Clock::now();
    const tdv::bench::WideTreeStats stats = tdv::bench::generateWideTree(tree, folders);
    std::printf("%llu MP3s in %llu folders (one in five behind an ID3v2 tag), generated in %.1f s\n",
                static_cast<unsigned long long>(stats.files), static_cast<unsigned long long>(stats.folders),
                secondsSince(genStart));

    auto service = startService(bin, work);
    if (!service) {
        std::fprintf(stderr, "tdv-bench-share: the reference service did not start\n");
        return 1;
    }
    const fs::path home = work / "home";
    if (!prepareRegistry(home, tree)) {
        std::fprintf(stderr, "tdv-bench-share: cannot write the client's settings\n");
        return 1;
    }

    std::vector<double> find, fullWhole, fullAfterLogin, cachedWhole, cachedAfterLogin;
    std::string sharing;
    int status = 0;
    for (int i = 0; i < runs && status == 0; ++i) {
        find.push_back(timeFind(tree));
        fs::remove(home / "tdvCache.dat");
        auto full = startClient(bin, work, home);
        auto cached = startClient(bin, work, home);
        if (!full || !cached) {
            std::fprintf(stderr, "tdv-bench-share: a client did not report its shares\n");
            status = 1;
            break;
        }
        fullWhole.push_back(full->shared);
        fullAfterLogin.push_back(full->shared - full->login);
        cachedWhole.push_back(cached->shared);
        cachedAfterLogin.push_back(cached->shared - cached->login);
        sharing = cached->sharingLine;
    }
    if (status == 0) {
        const double f = median(find);
        std::printf("client says: %s\n", sharing.c_str());
        std::printf("median of %d runs, as ratios to find -type f over the same tree (warm, %.3f s):\n", runs, f);
        std::printf("  full scan:   start to sharing %6.2fx, login to sharing %6.2fx  (%.2f s after login)\n",
                    median(fullWhole) / f, median(fullAfterLogin) / f, median(fullAfterLogin));
        std::printf("  cached start: start to sharing %6.2fx, login to sharing %6.2fx  (%.2f s after login)\n",
                    median(cachedWhole) / f, median(cachedAfterLogin) / f, median(cachedAfterLogin));
        const double worst = std::max(median(fullAfterLogin), median(cachedAfterLogin));
        std::printf("target: shared within 2 s of login (reported, not asserted): %.2f s  %s\n", worst,
                    worst <= 2.0 ? "met" : "NOT met");
    }
    service->stop();
    if (!keep) fs::remove_all(work);
    else std::printf("kept %s\n", work.c_str());
    return status;
}

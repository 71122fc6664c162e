// The client's memory and start-up against a bare Qt program (a window and a tray
// icon, built beside it): resident size when idle with an empty library, time to the
// first line of output, and resident size with a 100,000-file library after a full
// scan and after a cached start, per file of the library.
//
//   tdv-bench-memory [--folders N] [--runs N] [--keep]
//
// Both programs run on Qt's offscreen platform with the same environment.
#include "ClientRun.h"
#include "WideTree.h"

#include <cstring>

using namespace tdv::bench;

namespace {

constexpr double IdleSeconds = 3;  // settled: start-up done, the first heartbeat sent

struct Figures {
    double firstLine = 0;
    long idleKiB = 0;
};

Figures bareProgram(const fs::path& bin, const fs::path& work) {
    Child bare({(bin / "tdv-bare-qt").string()}, clientEnvironment(work));
    Figures f;
    f.firstLine = bare.waitForFirstLine().value_or(0);
    std::this_thread::sleep_for(std::chrono::duration<double>(IdleSeconds));
    f.idleKiB = residentKiB(bare.pid());
    return f;
}

// The client with windows, once it reports its shares and has idled.
Figures client(const fs::path& bin, const fs::path& work, const fs::path& home) {
    Child c(clientCommand(bin, work, home, false), clientEnvironment(work));
    Figures f;
    f.firstLine = c.waitForFirstLine().value_or(0);
    if (!c.waitFor("You are Sharing")) return {};
    std::this_thread::sleep_for(std::chrono::duration<double>(IdleSeconds));
    f.idleKiB = residentKiB(c.pid());
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = parseLibraryBenchArgs(argc, argv, "tdv-bench-memory");
    if (!args) return 2;
    const int folders = args->folders, runs = args->runs;
    const bool keep = args->keep;
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    const fs::path work = args->work;
    const fs::path empty = work / "Empty";
    fs::create_directories(empty);
    const WideTreeStats stats = generateWideTree(work / "Music", folders);
    auto service = startService(bin, work);
    const fs::path emptyHome = work / "home-empty", home = work / "home";
    if (!service || !prepareRegistry(emptyHome, empty) || !prepareRegistry(home, work / "Music")) {
        std::fprintf(stderr, "tdv-bench-memory: cannot start the service or write the settings\n");
        return 1;
    }
    std::vector<double> bareFirst, clientFirst, bareKiB, emptyKiB, fullKiB, cachedKiB;
    for (int i = 0; i < runs; ++i) {
        const Figures b = bareProgram(bin, work);
        const Figures e = client(bin, work, emptyHome);
        fs::remove(home / "tdvCache.dat");
        const Figures full = client(bin, work, home);
        const Figures cached = client(bin, work, home);
        if (!b.idleKiB || !e.idleKiB || !full.idleKiB || !cached.idleKiB) {
            std::fprintf(stderr, "tdv-bench-memory: a program did not start or report its shares\n");
            return 1;
        }
        bareFirst.push_back(b.firstLine);
        clientFirst.push_back(e.firstLine);
        bareKiB.push_back(static_cast<double>(b.idleKiB));
        emptyKiB.push_back(static_cast<double>(e.idleKiB));
        fullKiB.push_back(static_cast<double>(full.idleKiB));
        cachedKiB.push_back(static_cast<double>(cached.idleKiB));
    }
    const double files = static_cast<double>(stats.files);
    const double perFileFull = (median(fullKiB) - median(emptyKiB)) * 1024 / files;
    const double perFileCached = (median(cachedKiB) - median(emptyKiB)) * 1024 / files;
    const double idleRatio = median(emptyKiB) / median(bareKiB);
    const double firstRatio = median(clientFirst) / median(bareFirst);
    auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    std::printf("median of %d runs; a bare Qt program (window and tray icon) idles at %.1f MB\n", runs,
                median(bareKiB) / 1024);
    std::printf("  idle client, empty library:        %.2fx the bare program's resident size (target 1.3x)  %s\n",
                idleRatio, verdict(idleRatio <= 1.3));
    std::printf("  first line of output:              %.2fx the bare program's (target 1.5x)  %s\n", firstRatio,
                verdict(firstRatio <= 1.5));
    std::printf("  %llu files after a full scan:    %.0f bytes a file resident (target 300)  %s\n",
                static_cast<unsigned long long>(stats.files), perFileFull, verdict(perFileFull <= 300));
    std::printf("  the same after a cached start:     %.0f bytes a file; full/cached %.2fx (target 1.0x)  %s\n",
                perFileCached, median(fullKiB) / median(cachedKiB),
                verdict(median(fullKiB) <= median(cachedKiB) * 1.02));
    service->stop();
    if (!keep) fs::remove_all(work);
    return 0;
}

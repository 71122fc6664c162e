// The client's memory and start-up against a bare Qt program (a window and a tray
// icon, built beside it): resident size when idle with an empty library, time to the
// first line of output, and resident size with a 100,000-file library after a full
// scan and after a cached start, per file of the library.
//
//   tdv-bench-memory [--xvfb | --offscreen] [--folders N] [--runs N] [--keep]
//
// Both programs run with the same environment: by default (--xvfb, when Xvfb, openbox
// and trayer are installed) on a private virtual display with a window manager and a
// notification area, where the client starts in the tray as users run it; with
// --offscreen on Qt's offscreen platform, which has no tray, so the client shows its
// main window there.
#include "ClientRun.h"
#include "VirtualDisplay.h"
#include "WideTree.h"

#include <cstring>

using namespace tdv::bench;

namespace {

constexpr double IdleSeconds = 3;  // settled: start-up done, the first heartbeat sent

struct Figures {
    double firstLine = 0;
    long idleKiB = 0;
};

// Where both programs run: the virtual display with its tray, or Qt's offscreen platform.
struct Screen {
    const VirtualDisplay* display = nullptr;  // null: offscreen
    std::vector<std::string> qtPlatform() const {
        if (!display) return {"QT_QPA_PLATFORM=offscreen"};
        return {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display->name()};
    }
};

Figures bareProgram(const fs::path& bin, const fs::path& work, const Screen& screen) {
    Child bare({(bin / "tdv-bare-qt").string()}, clientEnvironment(work, screen.qtPlatform()));
    Figures f;
    f.firstLine = bare.waitForFirstLine().value_or(0);
    std::this_thread::sleep_for(std::chrono::duration<double>(IdleSeconds));
    f.idleKiB = residentKiB(bare.pid());
    // On the display the comparison holds only if Qt found the tray and the window is shown.
    if (screen.display && (bare.firstLineText() != "shown; system tray available" ||
                           !screen.display->showsWindow("Bare Qt program"))) {
        std::fprintf(stderr, "tdv-bench-memory: the bare program saw no notification area or showed no window (\"%s\")\n",
                     bare.firstLineText().c_str());
        return {};
    }
    return f;
}

// The client with windows, once it reports its shares and has idled.
Figures client(const fs::path& bin, const fs::path& work, const fs::path& home, const Screen& screen) {
    Child c(clientCommand(bin, work, home, false), clientEnvironment(work, screen.qtPlatform()));
    Figures f;
    f.firstLine = c.waitForFirstLine().value_or(0);
    if (!c.waitFor("You are Sharing")) return {};
    std::this_thread::sleep_for(std::chrono::duration<double>(IdleSeconds));
    f.idleKiB = residentKiB(c.pid());
    if (screen.display && screen.display->showsWindow("Tolvane Dovrel")) {
        std::fprintf(stderr, "tdv-bench-memory: the client showed its main window beside a notification area\n");
        return {};
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    // The screen's switches are this benchmark's own; the others are the library benchmarks'.
    bool offscreen = !VirtualDisplay::available(), xvfbAsked = false;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--offscreen") == 0) offscreen = true;
        else if (std::strcmp(argv[i], "--xvfb") == 0) offscreen = false, xvfbAsked = true;
        else rest.push_back(argv[i]);
    }
    if (xvfbAsked && !VirtualDisplay::available()) {
        std::fprintf(stderr, "tdv-bench-memory: --xvfb needs Xvfb, openbox and trayer on PATH\n");
        return 2;
    }
    const auto args = parseLibraryBenchArgs(static_cast<int>(rest.size()), rest.data(), "tdv-bench-memory");
    if (!args) {
        std::fprintf(stderr, "  --xvfb (the default when installed) or --offscreen: the screen both programs use\n");
        return 2;
    }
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
    std::unique_ptr<VirtualDisplay> display;
    if (!offscreen) {
        display = std::make_unique<VirtualDisplay>(work);
        if (display->name().empty()) {
            std::fprintf(stderr, "tdv-bench-memory: the virtual display or its notification area did not come up\n");
            return 1;
        }
    }
    const Screen screen{display.get()};
    std::vector<double> bareFirst, clientFirst, bareKiB, emptyKiB, fullKiB, cachedKiB;
    for (int i = 0; i < runs; ++i) {
        const Figures b = bareProgram(bin, work, screen);
        const Figures e = client(bin, work, emptyHome, screen);
        fs::remove(home / "tdvCache.dat");
        const Figures full = client(bin, work, home, screen);
        const Figures cached = client(bin, work, home, screen);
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
    if (display)
        std::printf("mode: xvfb (Xvfb %s with openbox and trayer, QT_QPA_PLATFORM=xcb): the client starts in the "
                    "notification area, its main window unshown\n",
                    display->name().c_str());
    else
        std::printf("mode: offscreen (QT_QPA_PLATFORM=offscreen, no notification area): the client shows its main "
                    "window\n");
    std::printf("median of %d runs; a bare Qt program (window and tray icon) idles at %.1f MB, first line after %.0f ms\n",
                runs, median(bareKiB) / 1024, median(bareFirst) * 1000);
    std::printf("  idle client, empty library:        %.2fx the bare program's resident size (%.1f MB; target 1.3x)  %s\n",
                idleRatio, median(emptyKiB) / 1024, verdict(idleRatio <= 1.3));
    std::printf("  first line of output:              %.2fx the bare program's (%.0f ms; target 1.5x)  %s\n", firstRatio,
                median(clientFirst) * 1000, verdict(firstRatio <= 1.5));
    std::printf("  %llu files after a full scan:    %.0f bytes a file resident (target 300)  %s\n",
                static_cast<unsigned long long>(stats.files), perFileFull, verdict(perFileFull <= 300));
    std::printf("  the same after a cached start:     %.0f bytes a file; full/cached %.2fx (target 1.0x)  %s\n",
                perFileCached, median(fullKiB) / median(cachedKiB),
                verdict(median(fullKiB) <= median(cachedKiB) * 1.02));
    service->stop();
    display.reset();
    if (!keep) fs::remove_all(work);
    return 0;
}

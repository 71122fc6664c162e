// Rebuilds the share library over a generated tree: first with no cache (every MP3
// header read), then from the cache (nothing but folder times), and runs find(1) over
// the same tree for scale. Prints files per second, the ratios, and how many media
// files each rebuild opened.
//
//   tdv-bench-scan [--groups N] [--subfolders N] [--files-per-folder N] [--no-service] [--keep]
//
// The tree is made of sparse files, so tens of thousands of "large" MP3s cost little disk.
#include "core/SessionValues.h"
#include "core/Settings.h"
#include "library/LibraryPaths.h"
#include "library/LibraryRebuild.h"
#include "library/Mp3Info.h"
#include "library/ShareBatches.h"
#include "library/ShareLibrary.h"
#include "platform/Deployment.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace tdv;

namespace {

struct Options {
    int groups = 60;
    int subfolders = 49;       // per group: 60 * (1 + 49) = 3000 folders
    int filesPerFolder = 10;   // 30000 files
    bool service = true;
    bool keep = false;
};

struct TreeStats {
    std::uint64_t folders = 0;
    std::uint64_t files = 0;
    std::uint64_t mp3s = 0;
};

void writeFile(const fs::path& path, const std::string& head, std::uint64_t size, const std::string& tail) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(head.data(), static_cast<std::streamsize>(head.size()));
    }
    fs::resize_file(path, size);  // sparse: the audio between is a hole
    if (!tail.empty()) {
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(size - tail.size()));
        out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    }
}

std::string id3v1(const std::string& title, const std::string& artist, unsigned char genre) {
    auto field = [](std::string s, std::size_t width) {
        s.resize(width, '\0');
        return s;
    };
    std::string tag = "TAG" + field(title, 30) + field(artist, 30) + field("Bench Album", 30) + field("2001", 4) +
                      field("generated", 30);
    tag += static_cast<char>(genre);
    return tag;
}

// MPEG-1 Layer III, 128 kbit/s, 44100 Hz, after a little leading junk.
const std::string Mp3Head = std::string(32, '\0') + std::string("\xFF\xFB\x90\x64", 4);

void fillFolder(const fs::path& folder, int index, int files, TreeStats& stats) {
    fs::create_directories(folder);
    ++stats.folders;
    for (int f = 0; f < files; ++f) {
        const std::string stem = "track" + std::to_string(index) + "_" + std::to_string(f);
        switch (f % 5) {
            case 0:
            case 1:
            case 2:  // MP3s of 0.5 to 6 MB
                writeFile(folder / (stem + ".mp3"), Mp3Head, 500000 + static_cast<std::uint64_t>((index * 7 + f) % 11) * 500000,
                          id3v1("Song " + stem, "Artist " + std::to_string(index % 97), static_cast<unsigned char>(f)));
                ++stats.mp3s;
                break;
            case 3:
                writeFile(folder / (stem + ".jpg"), "\xFF\xD8\xFF", 150000, "");
                break;
            default:
                writeFile(folder / (stem + ".txt"), "notes", 5, "");
                break;
        }
        ++stats.files;
    }
}

TreeStats generate(const fs::path& root, const Options& o) {
    TreeStats stats;
    int index = 0;
    for (int g = 0; g < o.groups; ++g) {
        fs::path group = root / ("group" + std::to_string(g));
        fillFolder(group, index++, o.filesPerFolder, stats);
        for (int s = 0; s < o.subfolders; ++s)
            fillFolder(group / ("album" + std::to_string(s)), index++, o.filesPerFolder, stats);
    }
    return stats;
}

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// find over the tree; returns the time and checks the file count.
double timeFind(const fs::path& root, std::uint64_t expected) {
    const std::string cmd = "find '" + root.string() + "' -type f -printf x";
    auto start = std::chrono::steady_clock::now();
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::uint64_t count = 0;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) count += n;
    ::pclose(p);
    double t = seconds(start);
    if (count != expected) std::fprintf(stderr, "find saw %llu files, expected %llu\n",
                                        static_cast<unsigned long long>(count), static_cast<unsigned long long>(expected));
    return t;
}

struct RebuildResult {
    double seconds;
    std::uint64_t opened;
    int shared;
};

RebuildResult rebuild() {
    auto& stats = library::mp3ReaderStats();
    const auto opened = stats.filesOpened.load();
    auto start = std::chrono::steady_clock::now();
    library::RebuildShareLibrary();
    library::UploadShareList(library::UploadBoth);
    return {seconds(start), stats.filesOpened.load() - opened, library::SharedFileCount().load()};
}

// A service that accepts every post, so the rebuild builds and sends its batches.
class SinkService {
public:
    SinkService() {
        server_.Post(R"(/.*)", [this](const httplib::Request&, httplib::Response& res) {
            ++posts;
            res.set_content("Ok", "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~SinkService() {
        server_.stop();
        thread_.join();
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::atomic<int> posts{0};

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        auto number = [&](int& out) {
            if (i + 1 >= argc) return false;
            out = std::atoi(argv[++i]);
            return out > 0;
        };
        if (!std::strcmp(argv[i], "--groups")) {
            if (!number(o.groups)) return false;
        } else if (!std::strcmp(argv[i], "--subfolders")) {
            if (!number(o.subfolders)) return false;
        } else if (!std::strcmp(argv[i], "--files-per-folder")) {
            if (!number(o.filesPerFolder)) return false;
        } else if (!std::strcmp(argv[i], "--no-service")) {
            o.service = false;
        } else if (!std::strcmp(argv[i], "--keep")) {
            o.keep = true;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: tdv-bench-scan [--groups N] [--subfolders N] [--files-per-folder N] [--no-service] [--keep]\n");
        return 2;
    }
    std::string tmpl = (fs::temp_directory_path() / "tdv-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    const fs::path work = tmpl;
    const fs::path tree = work / "tree";
    const fs::path home = work / "home";
    fs::create_directories(home);

    std::printf("generating tree under %s ...\n", tree.c_str());
    auto genStart = std::chrono::steady_clock::now();
    const TreeStats t = generate(tree, o);
    std::printf("  %llu folders, %llu files (%llu MP3s) in %.2f s\n", static_cast<unsigned long long>(t.folders + 1),
                static_cast<unsigned long long>(t.files), static_cast<unsigned long long>(t.mp3s), seconds(genStart));

    core::SettingsStore store(core::SettingsEnvironment{home.string(), (work / "registry").string(), nullptr, nullptr});
    core::setAppSettings(&store);
    store.MediaFlags = {true, true, true, true};
    store.SharedFolders = {tree.string()};
    store.publish();
    library::setDriveSource({[] { return std::vector<std::string>{}; }, [] { return std::vector<std::string>{}; }});
    library::setShareCacheFile((home / "tdvCache.dat").string());

    std::unique_ptr<SinkService> sink;
    if (o.service) {
        sink = std::make_unique<SinkService>();
        platform::Deployment d = *platform::deployment();
        d.DefaultServiceHost = sink->host();
        platform::setDeployment(d);
        core::session().setServiceHost(sink->host());
        core::session().setSessionUserId("bench");
        core::session().setLoggedOut(false);
    }  // else logged out: the batches drop every entry and only the scan is measured

    const double findTime = timeFind(tree, t.files);
    store.LibraryRebuild = true;  // no cache: every folder read, every MP3 header opened
    const RebuildResult cold = rebuild();
    const RebuildResult cached = rebuild();
    const double findAgain = timeFind(tree, t.files);
    const double findBest = std::min(findTime, findAgain);

    auto rate = [&](double s) { return s > 0 ? static_cast<double>(t.files) / s : 0.0; };
    std::printf("\n%-28s %10s %14s %14s\n", "run", "seconds", "files/s", "media opened");
    std::printf("%-28s %10.3f %14.0f %14s\n", "find -type f", findBest, rate(findBest), "-");
    std::printf("%-28s %10.3f %14.0f %14llu\n", "rebuild, no cache", cold.seconds, rate(cold.seconds),
                static_cast<unsigned long long>(cold.opened));
    std::printf("%-28s %10.3f %14.0f %14llu\n", "rebuild, from the cache", cached.seconds, rate(cached.seconds),
                static_cast<unsigned long long>(cached.opened));
    std::printf("\nratios: no-cache/find %.2f, cache/find %.2f, no-cache/cache %.2f (time)\n", cold.seconds / findBest,
                cached.seconds / findBest, cold.seconds / cached.seconds);
    std::printf("media files opened by the cached rebuild of the unchanged tree: %llu\n",
                static_cast<unsigned long long>(cached.opened));
    if (o.service)
        std::printf("entries sent: %d (no cache), %d (cache); posts received: %d\n", cold.shared, cached.shared,
                    sink->posts.load());
    std::printf("cache file: %llu bytes\n",
                static_cast<unsigned long long>(fs::file_size(home / "tdvCache.dat")));

    core::session().setLoggedOut(true);
    sink.reset();
    core::setAppSettings(nullptr);
    if (!o.keep) fs::remove_all(work);
    else std::printf("kept %s\n", work.c_str());
    return cached.opened == 0 ? 0 : 1;
}

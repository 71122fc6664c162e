// Rebuilds the share library over generated trees, in full (every MP3 header read) and
// from the cache (nothing but folder times), beside find(1) over the same tree, at one,
// two and four times a base size. Prints medians, the ratios to find, the growth per
// doubling, how many media files the cached rebuild opened, and the system calls per MP3.
//
//   tdv-bench-scan [--shape collection|groups|wide] [--scales 1,2,4] [--runs N]
//                  [--artists N] [--groups N] [--subfolders N] [--files-per-folder N]
//                  [--no-service] [--no-strace] [--keep] [--cold]
//
// The collection shape is a music collection: artist folders that hold only album
// folders (some split into discs), albums of songs of 3 to 12 MB with a cover and small
// side files. The groups shape is the older one: folders that hold files and subfolders.
// The wide shape is 2,500 folders of ten MP3s at 1x (25,000 files; 4x is 100,000 in
// 10,000 folders), one MP3 in five behind an ID3v2 tag.
// Files are sparse, so tens of thousands of "large" MP3s cost little disk.
#include "core/SessionValues.h"
#include "core/Settings.h"
#include "library/Mp3Info.h"
#include "library/ShareLibrary.h"
#include "platform/Clock.h"
#include "platform/Deployment.h"
#include "WideTree.h"

#include <httplib.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace tdv;

namespace {

// Defaults that parse() overwrites in place. The scale multiplies only the top count of a shape
// (artists, groups or wideFolders), so folder contents stay alike from one scale to the next.
// filesPerFolder and subfolders matter to the groups shape alone, and no switch changes
// wideFolders.
struct Options {
    std::string shape = "collection";
    std::vector<int> scales{1, 2, 4};
    int runs = 5;
    int artists = 300;         // collection at 1x: about 1,500 albums and 18,000 MP3s
    int groups = 60;           // groups at 1x: 60 * (1 + 49) = 3000 folders
    int subfolders = 49;
    int filesPerFolder = 10;   // 30000 files
    int wideFolders = 2500;    // wide at 1x: 25,000 MP3s
    bool service = true;
    bool strace = true;
    bool keep = false;
    bool cold = false;         // the page cache dropped before every timed run (needs root)
};

// What a generator made, without the root folder itself; the printed folder counts therefore add
// one. The file count is checked against find, and the MP3 count is the divisor for system calls
// per MP3.
struct TreeStats {
    std::uint64_t folders = 0;
    std::uint64_t files = 0;
    std::uint64_t mp3s = 0;
};

// A small deterministic mix, so sizes and counts vary as in a real collection.
std::uint64_t mix(std::uint64_t x) {
    // Unsigned arithmetic wraps, so the same input gives the same value on each run. Zero stays
    // zero: artist 0 thus gets 3 + 0 = 3 albums.
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return x;
}

// The size must be at least that of the head and of the tail: a smaller one would cut the head
// off, and size - tail.size() would wrap round to a huge offset. The text files use the lower
// limit exactly, "notes" with size 5.
void writeFile(const fs::path& path, const std::string& head, std::uint64_t size, const std::string& tail = {}) {
    {
        // The stream lives in its own block so that the head is flushed and the file closed before
        // its size is set and the tail is written through a second stream.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(head.data(), static_cast<std::streamsize>(head.size()));
    }
    fs::resize_file(path, size);  // sparse: the audio between is a hole
    if (!tail.empty()) {
        // Opened for reading as well as writing because an output-only stream would truncate the
        // file and lose both the head and the size just set.
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(size - tail.size()));
        out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    }
}

// Builds the 128-byte ID3v1 tag that sits at the very end of an MP3: 3 + 30 + 30 + 30 + 4 + 30
// bytes of text, then one genre byte.
std::string id3v1(const std::string& title, const std::string& artist, const std::string& album, unsigned char genre) {
    auto field = [](std::string s, std::size_t width) {
        // Pads with NULs or cuts to the fixed width, so a long title cannot shift the fields
        // behind it.
        s.resize(width, '\0');
        return s;
    };
    std::string tag = "TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field("2001", 4) +
                      field("generated", 30);
    tag += static_cast<char>(genre);
    return tag;
}

// MPEG-1 Layer III at 44100 Hz after a little leading junk; the bit-rate index varies.
std::string mp3Head(unsigned bitrateIndex) {
    // The index fills the upper four bits of the third header byte, so 9 gives 0x90, which is 128
    // kbit/s. Callers pass 9 to 14; 15 is not a valid rate in an MPEG header. The string is built
    // with an explicit length because a literal would end at its first NUL.
    return std::string(32, '\0') + "\xFF\xFB" + static_cast<char>((bitrateIndex << 4) | 0x0) + "\x64";
}

// Fills one folder in a repeating pattern of five: three MP3s, a JPEG and a text file. Ten files
// thus give six MP3s, two pictures and two texts.
void fillGroupFolder(const fs::path& folder, int index, int files, TreeStats& stats) {
    fs::create_directories(folder);
    ++stats.folders;
    // The size depends on both folder and file number, in steps of 500,000 bytes from 500,000 to
    // 5,500,000. Folder 1, file 2 gives (7 + 2) % 11 = 9, so 500,000 + 9 * 500,000 = 5,000,000
    // bytes.
    for (int f = 0; f < files; ++f) {
        const std::string stem = "track" + std::to_string(index) + "_" + std::to_string(f);
        switch (f % 5) {
            case 0:
            case 1:
            case 2:  // MP3s of 0.5 to 6 MB
                writeFile(folder / (stem + ".mp3"), mp3Head(9),
                          500000 + static_cast<std::uint64_t>((index * 7 + f) % 11) * 500000,
                          id3v1("Song " + stem, "Artist " + std::to_string(index % 97), "Bench Album",
                                static_cast<unsigned char>(f)));
                ++stats.mp3s;
                break;
            case 3: writeFile(folder / (stem + ".jpg"), "\xFF\xD8\xFF", 150000); break;
            default: writeFile(folder / (stem + ".txt"), "notes", 5); break;
        }
        ++stats.files;
    }
}

TreeStats generateGroups(const fs::path& root, const Options& o, int scale);
TreeStats generateCollection(const fs::path& root, const Options& o, int scale);

TreeStats generateWide(const fs::path& root, const Options& o, int scale) {
    // The parent folders are rounded up: 2,500 album folders need 25 parents, which makes 2,525 in
    // all. The file count is returned twice because it also serves as the MP3 count.
    const bench::WideTreeStats wide = bench::generateWideTree(root, o.wideFolders * scale);
    // The tree's own folders: the album folders and their parents, a hundred albums each.
    return {wide.folders + (wide.folders + 99) / 100, wide.files, wide.files};
}

// parse() has let through only the three known shapes, so what is left over here is the
// collection.
TreeStats generateTree(const fs::path& root, const Options& o, int scale) {
    if (o.shape == "groups") return generateGroups(root, o, scale);
    if (o.shape == "wide") return generateWide(root, o, scale);
    return generateCollection(root, o, scale);
}

TreeStats generateGroups(const fs::path& root, const Options& o, int scale) {
    TreeStats stats;
    // One running number across groups and subfolders, so file stems differ throughout the tree
    // and the size pattern shifts from folder to folder.
    int index = 0;
    for (int g = 0; g < o.groups * scale; ++g) {
        fs::path group = root / ("group" + std::to_string(g));
        fillGroupFolder(group, index++, o.filesPerFolder, stats);
        for (int s = 0; s < o.subfolders; ++s)
            fillGroupFolder(group / ("album" + std::to_string(s)), index++, o.filesPerFolder, stats);
    }
    return stats;
}

// One album folder: songs with their tags, a cover, and the small files rippers leave.
void fillAlbum(const fs::path& folder, const std::string& artist, const std::string& album, std::uint64_t seed,
               int firstTrack, int songs, TreeStats& stats) {
    // Creates missing parents too, but counts just this folder; the caller counts the artist
    // folder and, for a two-disc album, the album folder above the discs.
    fs::create_directories(folder);
    ++stats.folders;
    for (int t = 0; t < songs; ++t) {
        // At most 16 songs go into a folder, far below the factor 131, so two songs share a hash
        // input only if their folders share a seed. Title, size, bit rate and genre are all taken
        // from this one value.
        const std::uint64_t h = mix(seed * 131 + static_cast<std::uint64_t>(t));
        const int track = firstTrack + t;
        char name[64];
        // Track numbers stay within two digits, so the prefix "01 - " is five characters long and
        // substr(5, 20) below starts the tag's title at "Song".
        std::snprintf(name, sizeof name, "%02d - Song %d.mp3", track, static_cast<int>(h % 1000));
        const std::uint64_t size = 3'000'000 + h % 9'000'000;  // 3 to 12 MB
        writeFile(folder / name, mp3Head(static_cast<unsigned>(9 + h % 6)), size,
                  id3v1(std::string(name).substr(5, 20), artist, album, static_cast<unsigned char>(h % 148)));
        ++stats.mp3s;
        ++stats.files;
    }
    writeFile(folder / "cover.jpg", "\xFF\xD8\xFF", 60'000 + mix(seed) % 240'000);
    ++stats.files;
    // The side files depend on the seed's remainders: seed 6 gets folder.jpg, the playlist and the
    // .nfo file, seed 3 only folder.jpg, seed 2 only the other two, and seed 1 none of them.
    if (seed % 3 == 0) {
        writeFile(folder / "folder.jpg", "\xFF\xD8\xFF", 20'000);  // below the media minimum
        ++stats.files;
    }
    if (seed % 2 == 0) {
        writeFile(folder / (album + ".m3u"), "#EXTM3U\n", 600);
        writeFile(folder / (album + ".nfo"), "ripped", 2'000 + seed % 3'000);
        stats.files += 2;
    }
}

// Everything is derived from the artist and album numbers, so the tree at 2x starts with the same
// artists as the one at 1x and adds more. Album counts vary by artist, so doubling the artists
// only roughly doubles the files.
TreeStats generateCollection(const fs::path& root, const Options& o, int scale) {
    TreeStats stats;
    for (int a = 0; a < o.artists * scale; ++a) {
        const std::string artist = "Artist " + std::to_string(a);
        const fs::path artistFolder = root / artist;
        fs::create_directories(artistFolder);
        ++stats.folders;
        // The remainder is taken while the value is still unsigned; narrowing to int first could
        // make it negative and the album count too small.
        const int albums = 3 + static_cast<int>(mix(static_cast<std::uint64_t>(a)) % 5);  // 3 to 7
        for (int b = 0; b < albums; ++b) {
            // An artist has at most seven albums, so a step of 16 keeps the seeds of different
            // artists apart.
            const std::uint64_t seed = static_cast<std::uint64_t>(a) * 16 + static_cast<std::uint64_t>(b);
            const std::string album = "Album " + std::to_string(b) + " (" + std::to_string(1970 + seed % 50) + ")";
            const int songs = 8 + static_cast<int>(mix(seed + 7) % 9);  // 8 to 16
            // The songs are shared out with the odd one on the second disc: 11 become 5 and 6.
            // Adding 1000 moves the second disc to seeds that leave 8 to 14 when divided by 16,
            // where no album's own seed (0 to 6) falls, so its songs are not copies of another
            // album's.
            if (seed % 10 == 0) {  // two discs: the album folder holds only folders
                fs::create_directories(artistFolder / album);
                ++stats.folders;
                fillAlbum(artistFolder / album / "CD1", artist, album, seed, 1, songs / 2, stats);
                fillAlbum(artistFolder / album / "CD2", artist, album, seed + 1000, 1, songs - songs / 2, stats);
            } else {
                fillAlbum(artistFolder / album, artist, album, seed, 1, songs, stats);
            }
        }
    }
    return stats;
}

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes its own copy to sort. With an even number of runs it returns the upper of the two middle
// values: of four runs, the third smallest. No runs at all give 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs a command with its output thrown away; the time it took.
double timeCommand(const std::vector<std::string>& argv) {
    // The pointers refer to the strings in argv, which outlive the call, and the list ends with
    // the null that execvp needs. It is built before the fork, so the child has no memory to
    // allocate.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The clock starts before the fork, so the figure includes starting and ending the process,
    // not just the walk through the tree.
    auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return seconds(start);
}

// How many files find sees, to check the tree.
std::uint64_t findCount(const fs::path& root) {
    // find prints one "x" per file, so the number of bytes read is the number of files, whatever
    // characters the names hold.
    const std::string cmd = "find '" + root.string() + "' -type f -printf x";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return 0;
    std::uint64_t count = 0;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) count += n;
    ::pclose(p);
    return count;
}

// One timed rebuild: how long it took, how many media files it opened and how many files the
// library counted afterwards.
struct RebuildResult {
    double seconds = 0;
    std::uint64_t opened = 0;
    int shared = 0;
};

// The opened count is a difference because the reader's counter keeps growing over the runs. The
// timed part covers both the rebuild and the upload of the list.
RebuildResult rebuild(library::ShareLibrary& library) {
    auto& stats = library::mp3ReaderStats();
    const auto opened = stats.filesOpened.load();
    auto start = std::chrono::steady_clock::now();
    library.RebuildShareLibrary();
    library.UploadShareList(library::UploadBoth);
    // Braced initialisers are evaluated from left to right, so the clock is read first and the two
    // counts add nothing to the time.
    return {seconds(start), stats.filesOpened.load() - opened, library.SharedFileCount()};
}

// A service that accepts every post, so the rebuild builds and sends its batches.
class SinkService {
public:
    SinkService() {
        server_.Post(R"(/.*)", [this](const httplib::Request&, httplib::Response& res) {
            ++posts;
            res.set_content("Ok", "text/plain");
        });
        // Binding comes before the thread starts, so the port is fixed by the time host() can be
        // called. The constructor returns only when the server is running, so the first post finds
        // it listening.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~SinkService() {
        // stop() makes listen_after_bind() return, which ends the thread. Without it the join
        // would wait for ever, and the server must outlive the thread that uses it.
        server_.stop();
        thread_.join();
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    // Atomic because the server may run its handler on several threads at once.
    std::atomic<int> posts{0};

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// A share library over a tree: its settings, no drive roots, the cache file in `home`.
class LibrarySetup {
public:
    LibrarySetup(const fs::path& tree, const fs::path& home, core::SessionValues& session)
        : store_(core::SettingsEnvironment{home.string(), (home / "registry").string(), nullptr, nullptr}),
          library_({store_, session, platform::systemClock(), nullptr,
                    {[] { return std::vector<std::string>{}; }, [] { return std::vector<std::string>{}; }},
                    library::shareCacheFileIn(home.string())}) {
        store_.MediaFlags = {true, true, true, true};
        store_.SharedFolders = {tree.string()};
        store_.publish();
    }
    // measure() calls this before each full run, and its cached loop never resets the flag, so the
    // cached figures depend on a rebuild leaving it cleared.
    void forceFullRebuild() { store_.LibraryRebuild = true; }
    library::ShareLibrary& library() { return library_; }

private:
    // Declared before library_ because library_ is constructed from it, and members are
    // initialised in the order of their declaration.
    core::SettingsStore store_;
    library::ShareLibrary library_;
};

// The child run under strace: one rebuild of a tree, logged out (nothing posted), so the
// calls counted are the scan's own.
int countedRebuild(const std::string& tree, const std::string& home, const std::string& mode) {
    // The mode "none" only builds the setup, which gives the start-up calls to subtract. "full"
    // forces a complete scan, and any other mode rebuilds with whatever cache an earlier child
    // left in the same home folder.
    core::SessionValues loggedOut;
    LibrarySetup setup(tree, home, loggedOut);
    if (mode == "full") setup.forceFullRebuild();
    if (mode != "none") setup.library().RebuildShareLibrary();
    return 0;
}

// strace -c -f over a child rebuild: calls by name.
std::map<std::string, std::uint64_t> straceCalls(const char* self, const fs::path& tree, const fs::path& home,
                                                 const std::string& mode, const fs::path& out) {
    std::map<std::string, std::uint64_t> calls;
    // The paths stand in single quotes for the shell, so they may contain spaces but no single
    // quote. -f also counts the calls of threads and child processes.
    const std::string cmd = "strace -f -c -o '" + out.string() + "' '" + self + "' --counted-rebuild '" +
                            tree.string() + "' '" + home.string() + "' " + mode + " >/dev/null 2>&1";
    // strace passes on the exit status of the program it ran, so a missing strace and a failed
    // child both end here with an empty map.
    if (std::system(cmd.c_str()) != 0) return calls;
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        // The errors column is blank for calls that never failed, so a row has five or six words.
        // The count is the fourth word in both cases and the name the last: "40.00 0.001 2 500 3
        // openat" adds 500 to openat.
        for (std::string s; words >> s;) w.push_back(s);
        // "% time  seconds  usecs/call  calls  [errors]  syscall"
        if (w.size() < 5 || w.back() == "total" || w.back() == "syscall" || w[0].find('-') == 0) continue;
        calls[w.back()] += std::strtoull(w[3].c_str(), nullptr, 10);
    }
    return calls;
}

bool haveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// Empties the page, dentry and inode caches, so the next run reads from the disk.
bool dropCaches() {
    ::sync();
    // The sync before this writes changed pages to disk, since the kernel drops only clean ones.
    // Opening the file fails without root, which leaves the stream in a failed state.
    std::ofstream out("/proc/sys/vm/drop_caches");
    out << "3\n";
    // Forces the write out now, so that the result returned below also covers an error in the
    // write itself.
    out.flush();
    return static_cast<bool>(out);
}

// Times are medians in seconds. cachedOpened is a sum over all cached runs, so a single opened
// file shows, while the sent counts come from the last run of their kind.
struct ScaleResult {
    int scale = 0;
    TreeStats tree;
    double find = 0, findSizes = 0, full = 0, cached = 0;
    std::uint64_t cachedOpened = 0;
    int sentFull = 0, sentCached = 0;
};

// Generates one tree and times find, full rebuilds and cached rebuilds over it, in that order. The
// tree and home folder carry the scale in their names, so no scale reads another's cache or
// settings.
ScaleResult measure(const Options& o, int scale, const fs::path& work, SinkService* sink,
                    core::SessionValues& session) {
    ScaleResult r;
    r.scale = scale;
    const fs::path tree = work / ("tree-" + std::to_string(scale) + "x");
    const fs::path home = work / ("home-" + std::to_string(scale) + "x");
    fs::create_directories(home);
    auto genStart = std::chrono::steady_clock::now();
    r.tree = generateTree(tree, o, scale);
    std::printf("%dx: %llu folders, %llu files (%llu MP3s), generated in %.1f s\n", scale,
                static_cast<unsigned long long>(r.tree.folders + 1), static_cast<unsigned long long>(r.tree.files),
                static_cast<unsigned long long>(r.tree.mp3s), seconds(genStart));
    // A mismatch is only reported and the run goes on. In warm mode this walk also loads the
    // folders into the page cache before the first timed find.
    if (const auto seen = findCount(tree); seen != r.tree.files)
        std::fprintf(stderr, "find saw %llu files, expected %llu\n", static_cast<unsigned long long>(seen),
                     static_cast<unsigned long long>(r.tree.files));

    LibrarySetup setup(tree, home, session);
    std::vector<double> find, findSizes, full, cached;
    // Warm: every run follows a find over the same tree. Cold: every run starts from empty caches.
    auto ready = [&] {
        if (o.cold && !dropCaches()) std::fprintf(stderr, "cannot drop the caches (root needed)\n");
    };
    for (int i = 0; i < o.runs; ++i) {
        ready();
        find.push_back(timeCommand({"find", tree.string(), "-type", "f"}));
        ready();
        // Printing sizes makes find look up each file's metadata, which the plain type test can
        // often avoid by using the folder entries. This is the closer match to a scan that needs
        // file sizes.
        findSizes.push_back(timeCommand({"find", tree.string(), "-type", "f", "-printf", "%s\n"}));
    }
    // The full runs must come before the cached ones, because they leave behind the cache that the
    // cached runs read. The flag is set and the caches are dropped outside the timed part.
    for (int i = 0; i < o.runs; ++i) {
        setup.forceFullRebuild();
        ready();
        const RebuildResult f = rebuild(setup.library());
        full.push_back(f.seconds);
        r.sentFull = f.shared;
    }
    for (int i = 0; i < o.runs; ++i) {
        ready();
        const RebuildResult c = rebuild(setup.library());
        cached.push_back(c.seconds);
        r.cachedOpened += c.opened;
        r.sentCached = c.shared;
    }
    r.find = median(find);
    r.findSizes = median(findSizes);
    r.full = median(full);
    r.cached = median(cached);
    if (sink) std::printf("    entries sent per rebuild: %d (full), %d (cached)\n", r.sentFull, r.sentCached);
    // Removes the tree before the next scale is generated, so that normally just one tree takes up
    // disk space at a time. The small home folder stays until main() clears the work folder.
    if (!o.keep) fs::remove_all(tree);
    return r;
}

// Counts system calls on a fresh 1x tree, whatever scales were timed, by running this program
// again under strace.
void printSyscalls(const char* self, const Options& o, const fs::path& work) {
    const fs::path tree = work / "tree-strace";
    const fs::path home = work / "home-strace";
    fs::create_directories(home);
    Options one = o;
    const TreeStats t = generateTree(tree, one, 1);
    // The order matters: the first child gives the start-up calls, the second scans in full and
    // leaves its cache in the home folder, and the third rebuilds from that cache.
    const auto base = straceCalls(self, tree, home, "none", work / "strace-none.txt");
    const auto full = straceCalls(self, tree, home, "full", work / "strace-full.txt");
    const auto cached = straceCalls(self, tree, home, "cached", work / "strace-cached.txt");
    if (full.empty()) {
        std::printf("\nsystem calls: strace did not run\n");
        return;
    }
    auto perMp3 = [&](const std::map<std::string, std::uint64_t>& calls, bool details) {
        double total = 0;
        std::string detail;
        std::vector<std::pair<double, std::string>> names;
        for (const auto& [name, n] : calls) {
            const auto b = base.count(name) ? base.at(name) : 0;
            // The counts are unsigned, so a call made less often than in the baseline is set to
            // zero instead of wrapping. With 36,300 calls, 300 of them at start-up, and 18,000
            // MP3s the result is 2.00.
            const double per = n > b ? static_cast<double>(n - b) / static_cast<double>(t.mp3s) : 0.0;
            total += per;
            // Anything below 0.005 would print as 0.00, so it is left out of the list, though it
            // is still part of the total.
            if (per >= 0.005) names.emplace_back(per, name);
        }
        // Sorting through reverse iterators puts the most frequent calls first.
        std::sort(names.rbegin(), names.rend());
        if (details)
            for (const auto& [per, name] : names) {
                char buf[64];
                std::snprintf(buf, sizeof buf, " %s %.2f", name.c_str(), per);
                detail += buf;
            }
        std::printf("%.2f per MP3 (%llu MP3s in %llu folders):%s\n", total, static_cast<unsigned long long>(t.mp3s),
                    static_cast<unsigned long long>(t.folders + 1), detail.c_str());
    };
    std::printf("\nsystem calls (strace -c -f, 1x tree, scan only, start-up subtracted)\n");
    std::printf("  full rebuild:   ");
    perMp3(full, true);
    std::printf("  cached rebuild: ");
    perMp3(cached, true);
    const auto opens = [&](const std::map<std::string, std::uint64_t>& c) {
        std::uint64_t n = 0;
        // Adds both names because which of the two a program uses depends on its C library and
        // platform.
        for (const char* name : {"open", "openat"})
            if (c.count(name)) n += c.at(name) - (base.count(name) ? base.at(name) : 0);
        return n;
    };
    std::printf("  opens: %llu full, %llu cached (folders and the cache file included)\n",
                static_cast<unsigned long long>(opens(full)), static_cast<unsigned long long>(opens(cached)));
    if (!o.keep) fs::remove_all(tree);
}

// Replaces the default list. An empty item counts as 0 and is refused, so "1,,2" fails, while the
// trailing comma in "1,2," yields no further item and is accepted. An empty text fails too.
bool parseScales(const char* text, std::vector<int>& out) {
    out.clear();
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        const int v = std::atoi(item.c_str());
        if (v <= 0) return false;
        out.push_back(v);
    }
    return !out.empty();
}

// Returns false at the first unknown switch or bad value, and o may then be partly changed; main()
// prints the usage and stops in that case.
bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        // Takes the next argument as a positive number and moves i past it, which works because i
        // is captured by reference. A missing value, zero or a word gives false.
        auto number = [&](int& out) {
            if (i + 1 >= argc) return false;
            out = std::atoi(argv[++i]);
            return out > 0;
        };
        const char* a = argv[i];
        // With no value behind it, --shape or --scales fails this test and falls through to the
        // last branch, so it is refused like an unknown switch.
        if (!std::strcmp(a, "--shape") && i + 1 < argc) {
            o.shape = argv[++i];
            if (o.shape != "collection" && o.shape != "groups" && o.shape != "wide") return false;
        } else if (!std::strcmp(a, "--scales") && i + 1 < argc) {
            if (!parseScales(argv[++i], o.scales)) return false;
        } else if (!std::strcmp(a, "--runs")) {
            if (!number(o.runs)) return false;
        } else if (!std::strcmp(a, "--artists")) {
            if (!number(o.artists)) return false;
        } else if (!std::strcmp(a, "--groups")) {
            if (!number(o.groups)) return false;
        } else if (!std::strcmp(a, "--subfolders")) {
            if (!number(o.subfolders)) return false;
        } else if (!std::strcmp(a, "--files-per-folder")) {
            if (!number(o.filesPerFolder)) return false;
        } else if (!std::strcmp(a, "--no-service")) {
            o.service = false;
        } else if (!std::strcmp(a, "--no-strace")) {
            o.strace = false;
        } else if (!std::strcmp(a, "--keep")) {
            o.keep = true;
        } else if (!std::strcmp(a, "--cold")) {
            o.cold = true;
        } else {
            return false;
        }
    }
    return true;
}

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

}  // namespace

int main(int argc, char** argv) {
    // Checked before the normal switches because parse() does not know this one: it is how
    // straceCalls() starts the program again, with tree, home folder and mode as its three values.
    if (argc == 5 && !std::strcmp(argv[1], "--counted-rebuild")) return countedRebuild(argv[2], argv[3], argv[4]);
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: tdv-bench-scan [--shape collection|groups|wide] [--scales 1,2,4] [--runs N] [--artists N]\n"
                     "                      [--groups N] [--subfolders N] [--files-per-folder N]\n"
                     "                      [--no-service] [--no-strace] [--keep] [--cold]\n");
        return 2;
    }
    std::string tmpl = (fs::temp_directory_path() / "tdv-bench-XXXXXX").string();
    // mkdtemp replaces the six X characters in the string itself, so tmpl holds the real folder
    // name from here on.
    if (!::mkdtemp(tmpl.data())) return 1;
    const fs::path work = tmpl;
    std::printf("%s trees under %s, median of %d runs, %s\n", o.shape.c_str(), work.c_str(), o.runs,
                o.service ? "posting to a local sink service" : "logged out (entries dropped, scan only)");

    core::SessionValues session;  // logged out until a sink service takes the posts
    std::unique_ptr<SinkService> sink;
    if (o.service) {
        sink = std::make_unique<SinkService>();
        // Works on a copy of the current deployment and changes just the host. This happens before
        // measure() builds a library, so the libraries are set up with the sink as their service.
        platform::Deployment d = *platform::deployment();
        d.DefaultServiceHost = sink->host();
        platform::setDeployment(d);
        session.setServiceHost(sink->host());
        session.setSessionUserId("bench");
        session.setLoggedOut(false);
    }  // else logged out: the batches drop every entry and only the scan is measured

    std::vector<ScaleResult> results;
    // Scales run in the order given, and the growth figures below compare neighbours, so the list
    // should rise.
    for (int scale : o.scales) results.push_back(measure(o, scale, work, sink.get(), session));

    // "find %s" and "full/%s" are arguments here, not part of the format, so their percent signs
    // print as they are; the growth line further down has to write %%s.
    std::printf("\n%-6s %8s %7s %10s %10s %10s %10s %9s %9s %10s %7s\n", "scale", "files", "MP3s", "find -type",
                "find %s", "full", "cached", "full/find", "cach/find", "full/%s", "opened");
    for (const ScaleResult& r : results)
        std::printf("%-6s %8llu %7llu %9.3fs %9.3fs %9.3fs %9.3fs %9.2f %9.2f %10.2f %7llu\n",
                    (std::to_string(r.scale) + "x").c_str(), static_cast<unsigned long long>(r.tree.files),
                    static_cast<unsigned long long>(r.tree.mp3s), r.find, r.findSizes, r.full, r.cached, r.full / r.find,
                    r.cached / r.find, r.full / r.findSizes, static_cast<unsigned long long>(r.cachedOpened));
    double worstDoubling = 0;
    for (std::size_t i = 1; i < results.size(); ++i) {
        const ScaleResult& a = results[i - 1];
        const ScaleResult& b = results[i];
        // Makes steps of different width comparable: from 1x to 4x is two doublings, so a time
        // 4.41 times as long counts as 2.1 per doubling. Equal or falling scales give 0 and cannot
        // set the worst value.
        const double doublings = std::log2(static_cast<double>(b.scale) / a.scale);
        auto growth = [&](double x, double y) { return doublings > 0 ? std::pow(y / x, 1.0 / doublings) : 0.0; };
        std::printf("growth per doubling %dx->%dx: find %.2f, find %%s %.2f, full %.2f, cached %.2f\n", a.scale,
                    b.scale, growth(a.find, b.find), growth(a.findSizes, b.findSizes), growth(a.full, b.full),
                    growth(a.cached, b.cached));
        // find's own growth is printed for comparison but is not judged; only the two rebuilds
        // count towards the target.
        worstDoubling = std::max({worstDoubling, growth(a.full, b.full), growth(a.cached, b.cached)});
    }
    if (o.strace && haveStrace()) printSyscalls(argv[0], o, work);
    else std::printf("\nsystem calls: strace not available (or --no-strace)\n");

    double worstFull = 0, worstCached = 0;
    std::uint64_t opened = 0;
    for (const ScaleResult& r : results) {
        // The worst ratio of all scales is held against the target, so one good size cannot hide a
        // bad one.
        worstFull = std::max(worstFull, r.full / r.find);
        worstCached = std::max(worstCached, r.cached / r.find);
        opened += r.cachedOpened;
    }
    const double fullTarget = o.cold ? 3.0 : 2.5;
    std::printf("\ntargets (reported, not asserted; %s caches):\n", o.cold ? "cold" : "warm");
    std::printf("  full rebuild <= %.1fx find -type f:             %.2fx  %s\n", fullTarget, worstFull,
                verdict(worstFull <= fullTarget));
    // The cached target applies to warm caches only; with --cold the ratio still appears in the
    // table above but gets no verdict.
    if (!o.cold)
        std::printf("  cached rebuild <= 0.8x find -type f:           %.2fx  %s\n", worstCached,
                    verdict(worstCached <= 0.8));
    std::printf("  cached rebuild opens no media file:           %llu opened  %s\n",
                static_cast<unsigned long long>(opened), verdict(opened == 0));
    // With a single scale there is nothing to compare, so the doubling target is left out.
    if (results.size() > 1)
        std::printf("  doubling the tree <= 2.1x the time (both):     %.2fx  %s\n", worstDoubling,
                    verdict(worstDoubling <= 2.1));

    // The session is logged out before the sink goes away, so it no longer counts as logged in to
    // a service that has stopped.
    session.setLoggedOut(true);
    sink.reset();
    if (!o.keep) fs::remove_all(work);
    else std::printf("kept %s\n", work.c_str());
    // Missed time targets do not change the exit status, as they depend on the machine. A media
    // file opened by a cached rebuild does, since that count is independent of speed.
    return opened == 0 ? 0 : 1;
}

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
#include "WideTree.h"
#include "platform/RegistryStore.h"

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

namespace {

constexpr const char* KeyB = "5A17C3E80F2B9D4461A7";
constexpr const char* AdminToken = "share-bench-admin-token";

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A child process whose standard output is read line by line, each line with the time it came.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        started_ = Clock::now();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(out[1]);
        reader_ = std::thread([this, fd = out[0]] { read(fd); });
    }
    ~Child() {
        stop();
        if (reader_.joinable()) reader_.join();
    }

    // Seconds from the start to the first line holding `text`; nothing within boundSeconds.
    std::optional<double> waitFor(const std::string& text, double boundSeconds = 300) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::optional<double> at;
        cv_.wait_for(lock, std::chrono::duration<double>(boundSeconds), [&] {
            for (const auto& [line, seconds] : lines_)
                if (line.find(text) != std::string::npos) {
                    at = seconds;
                    return true;
                }
            return ended_;
        });
        return at;
    }
    std::string line(const std::string& text) {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const auto& [l, seconds] : lines_)
            if (l.find(text) != std::string::npos) return l;
        return {};
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    void read(int fd) {
        std::string pending;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) {
            const double at = secondsSince(started_);
            pending.append(buf, static_cast<std::size_t>(n));
            std::lock_guard<std::mutex> guard(mutex_);
            for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1))
                lines_.emplace_back(pending.substr(0, nl), at);
            cv_.notify_all();
        }
        ::close(fd);
        std::lock_guard<std::mutex> guard(mutex_);
        ended_ = true;
        cv_.notify_all();
    }

    pid_t pid_ = -1;
    Clock::time_point started_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::pair<std::string, double>> lines_;
    bool ended_ = false;
};

double timeFind(const fs::path& tree) {
    const auto start = Clock::now();
    const std::string cmd = "find '" + tree.string() + "' -type f >/dev/null";
    if (std::system(cmd.c_str()) != 0) return 0;
    return secondsSince(start);
}

std::string deployment(const std::string& serviceHost) {
    return "DefaultServiceHost=" + serviceHost + "\nProbeServerHost=127.0.0.1:1\nFallbackServiceAddress=127.0.0.1\n"
           "UpdateMirrorHost=" + serviceHost + "\nReplyNotice=Tolvane Dovrel share bench reply notice.\n"
           "FormNotice=Share%20benchmark\nScrambleKeyB=" + KeyB + "\nGuestPassword=Kestrel\n"
           "BrowserCommand=/bin/true\nAdminToken=" + AdminToken + "\n";
}

std::string storedPassword(const std::string& password) {
    std::string out;
    for (std::size_t i = 0; i < password.size(); ++i) {
        const int key = std::stoi(std::string(KeyB).substr(2 * (i % 10), 2), nullptr, 16);
        if (!out.empty()) out += ',';
        out += std::to_string(static_cast<unsigned char>(password[i] ^ key));
    }
    return out;
}

bool prepareRegistry(const fs::path& home, const fs::path& tree) {
    fs::create_directories(home / "Downloads");
    tdv::platform::RegistryKey key((home / "registry").string(), "Software\\Tolvane\\Dovrel");
    return key.create() && key.open() &&
           key.setAll({{"ConnType", "DSL"},         {"DloadDir", (home / "Downloads").string()},
                       {"UloadDir", tree.string()}, {"TolverID", "bench"},
                       {"TolverPW", storedPassword("bench-pw")},
                       {"AlwaysAsk", "0"},          {"ShareAll", "0"},
                       {"MP3s", "1"},               {"Sounds", "1"},
                       {"Images", "1"},             {"Video", "1"},
                       {"SimulX", "3"},             {"ChatAccept", "1"},
                       {"LoadWithWindows", "1"},    {"UloadAllDir", ""},
                       {"UloadAllDirTypes", ""}});
}

struct Start {
    double login = 0;   // seconds from the start to "You are Logged in as"
    double shared = 0;  // seconds from the start to "You are Sharing"
    std::string sharingLine;
};

std::optional<Start> startClient(const fs::path& bin, const fs::path& work, const fs::path& home) {
    const fs::path root = work / "client-env";
    fs::create_directories(root / "runtime");
    fs::permissions(root / "runtime", fs::perms::owner_all);
    Child client({(bin / "tolvane-dovrel").string(), "--home", home.string(), "--deployment",
                  (work / "client.ini").string(), "--echo-history", "--headless", "none"},
                 {"XDG_RUNTIME_DIR=" + (root / "runtime").string(), "XDG_CONFIG_HOME=" + (root / "config").string(),
                  "XDG_DATA_HOME=" + (root / "data").string(), "QT_QPA_PLATFORM=offscreen"});
    Start s;
    auto login = client.waitFor("You are Logged in as");
    auto shared = client.waitFor("You are Sharing");
    if (!login || !shared) return std::nullopt;
    s.login = *login;
    s.shared = *shared;
    s.sharingLine = client.line("You are Sharing");
    client.stop();  // logs out
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    int folders = 10000, runs = 5;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--folders") && i + 1 < argc) folders = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--keep")) keep = true;
        else {
            std::fprintf(stderr, "usage: tdv-bench-share [--folders N] [--runs N] [--keep]\n");
            return 2;
        }
    }
    if (folders <= 0 || runs <= 0) return 2;
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    std::string tmpl = (fs::temp_directory_path() / "tdv-bench-share-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    const fs::path work = tmpl;
    const fs::path tree = work / "Music";
    const auto genStart = Clock::now();
    const tdv::bench::WideTreeStats stats = tdv::bench::generateWideTree(tree, folders);
    std::printf("%llu MP3s in %llu folders (one in five behind an ID3v2 tag), generated in %.1f s\n",
                static_cast<unsigned long long>(stats.files), static_cast<unsigned long long>(stats.folders),
                secondsSince(genStart));

    {
        std::ofstream(work / "service.ini") << deployment("127.0.0.1:1");
    }
    Child service({(bin / "tolvane-refservice").string(), "--listen", "127.0.0.1:0", "--db",
                   (work / "service.db").string(), "--deployment", (work / "service.ini").string(), "--add-member",
                   "bench:bench-pw", "--probe-listen", "127.0.0.1:0", "--redirector-listen", "127.0.0.1:0"},
                  {});
    if (!service.waitFor("listening on ", 30)) {
        std::fprintf(stderr, "tdv-bench-share: the reference service did not start\n");
        return 1;
    }
    const std::string listening = service.line("listening on ");
    const std::string host = listening.substr(listening.find("listening on ") + 13);
    {
        std::ofstream(work / "client.ini") << deployment(host);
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
    service.stop();
    if (!keep) fs::remove_all(work);
    else std::printf("kept %s\n", work.c_str());
    return status;
}

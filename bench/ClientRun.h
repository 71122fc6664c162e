#pragma once
// Running the client and the reference service binaries for a benchmark: a child
// whose output lines are read with the time each came, the deployment and settings
// files they start with, and one client start timed to its sharing line.
#include "platform/RegistryStore.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tdv::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;


// The switches both library benchmarks take, and the folder they work in.
struct LibraryBenchArgs {
    int folders = 10000, runs = 5;
    bool keep = false;
    fs::path work;  // a new folder under the temp folder
};

// nullopt (after the usage on stderr) for a switch it does not know or a bad count.
inline std::optional<LibraryBenchArgs> parseLibraryBenchArgs(int argc, char** argv, const std::string& name) {
    LibraryBenchArgs a;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--folders" && i + 1 < argc) a.folders = std::atoi(argv[++i]);
        else if (arg == "--runs" && i + 1 < argc) a.runs = std::atoi(argv[++i]);
        else if (arg == "--keep") a.keep = true;
        else {
            std::fprintf(stderr, "usage: %s [--folders N] [--runs N] [--keep]\n", name.c_str());
            return std::nullopt;
        }
    }
    if (a.folders <= 0 || a.runs <= 0) return std::nullopt;
    std::string tmpl = (fs::temp_directory_path() / (name + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) return std::nullopt;
    a.work = tmpl;
    return a;
}

inline constexpr const char* KeyB = "5A17C3E80F2B9D4461A7";

inline double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

inline double median(std::vector<double> v) {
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
    pid_t pid() const { return pid_; }
    // The first line of output, or nothing within boundSeconds.
    std::optional<double> waitForFirstLine(double boundSeconds = 60) {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, std::chrono::duration<double>(boundSeconds), [&] { return !lines_.empty() || ended_; });
        if (lines_.empty()) return std::nullopt;
        return lines_.front().second;
    }
    // The text of the first line, empty while there is none.
    std::string firstLineText() {
        std::lock_guard<std::mutex> guard(mutex_);
        return lines_.empty() ? std::string() : lines_.front().first;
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

inline double timeFind(const fs::path& tree) {
    const auto start = Clock::now();
    const std::string cmd = "find '" + tree.string() + "' -type f >/dev/null";
    if (std::system(cmd.c_str()) != 0) return 0;
    return secondsSince(start);
}

inline std::string deployment(const std::string& serviceHost) {
    return "DefaultServiceHost=" + serviceHost + "\nProbeServerHost=127.0.0.1:1\nFallbackServiceAddress=127.0.0.1\n"
           "UpdateMirrorHost=" + serviceHost + "\nReplyNotice=Tolvane Dovrel share bench reply notice.\n"
           "FormNotice=Share%20benchmark\nScrambleKeyB=" + KeyB + "\nGuestPassword=Kestrel\n"
           "BrowserCommand=/bin/true\n";
}

inline std::string storedPassword(const std::string& password) {
    std::string out;
    for (std::size_t i = 0; i < password.size(); ++i) {
        const int key = std::stoi(std::string(KeyB).substr(2 * (i % 10), 2), nullptr, 16);
        if (!out.empty()) out += ',';
        out += std::to_string(static_cast<unsigned char>(password[i] ^ key));
    }
    return out;
}

inline bool prepareRegistry(const fs::path& home, const fs::path& tree) {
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

// The resident set of a running process in KiB, 0 when it cannot be read.
inline long residentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// The environment of a client child: a runtime folder of its own and Qt's platform (by
// default the offscreen one, without a display).
inline std::vector<std::string> clientEnvironment(const fs::path& work,
                                                  const std::vector<std::string>& qtPlatform = {
                                                      "QT_QPA_PLATFORM=offscreen"}) {
    const fs::path root = work / "client-env";
    fs::create_directories(root / "runtime");
    fs::permissions(root / "runtime", fs::perms::owner_all);
    std::vector<std::string> env{"XDG_RUNTIME_DIR=" + (root / "runtime").string(),
                                 "XDG_CONFIG_HOME=" + (root / "config").string(),
                                 "XDG_DATA_HOME=" + (root / "data").string()};
    env.insert(env.end(), qtPlatform.begin(), qtPlatform.end());
    return env;
}

inline std::vector<std::string> clientCommand(const fs::path& bin, const fs::path& work, const fs::path& home,
                                              bool headless) {
    std::vector<std::string> argv{(bin / "tolvane-dovrel").string(), "--home", home.string(), "--deployment",
                                  (work / "client.ini").string(), "--echo-history"};
    if (headless) argv.push_back("--headless");
    argv.push_back("none");
    return argv;
}

// The reference service on free loopback ports with the member "bench", and the
// client's deployment file (client.ini in `work`) pointing at it; nothing when it did not start.
inline std::unique_ptr<Child> startService(const fs::path& bin, const fs::path& work) {
    std::ofstream(work / "service.ini") << deployment("127.0.0.1:1");
    auto service = std::make_unique<Child>(
        std::vector<std::string>{(bin / "tolvane-refservice").string(), "--listen", "127.0.0.1:0", "--db",
                                 (work / "service.db").string(), "--deployment", (work / "service.ini").string(),
                                 "--add-member", "bench:bench-pw", "--probe-listen", "127.0.0.1:0",
                                 "--redirector-listen", "127.0.0.1:0"},
        std::vector<std::string>{});
    if (!service->waitFor("listening on ", 30)) return nullptr;
    const std::string listening = service->line("listening on ");
    std::ofstream(work / "client.ini") << deployment(listening.substr(listening.find("listening on ") + 13));
    return service;
}

inline std::optional<Start> startClient(const fs::path& bin, const fs::path& work, const fs::path& home) {
    Child client(clientCommand(bin, work, home, true), clientEnvironment(work));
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

}  // namespace tdv::bench
